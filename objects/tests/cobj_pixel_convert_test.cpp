// The general pixel conversion: one table per channel rule (narrowing, widening, equal widths, clamps, the ones
// of a constant source, refused pairs), rescales against exact 128-bit integer references, float conversions
// against double-precision references, and whole conversions through the converter with their statuses.
#include <gtest/gtest.h>

#include "cobj_pixel_test_support.h"
#include "cobjp_format.h"
#include "cobjp_pixel.h"
#include "gpu_float.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace pixel_test;
using u128 = unsigned __int128;

// Fields other than type, width and fraction_bits stay zero. The fraction defaults to 0 and is
// given in these tables only for the AU, PU and fixed-point types, where it sets how many low bits
// lie below one.
cobj_surface_format_channel_info Ch(uint32_t type, uint32_t width, uint32_t fraction = 0)
{
    cobj_surface_format_channel_info c{};
    c.type = type;
    c.width = uint8_t(width);
    c.fraction_bits = uint8_t(fraction);
    return c;
}

constexpr uint32_t SN = COBJP_COMPONENT_SNORM, UI = COBJP_COMPONENT_UINT, UN = COBJP_COMPONENT_UNORM,
                   SI = COBJP_COMPONENT_SINT, FX = COBJP_COMPONENT_FIXED16_16, FL = COBJP_COMPONENT_FLOAT,
                   SE = COBJP_COMPONENT_SHARED_EXPONENT, C0 = COBJP_COMPONENT_CONSTANT_0,
                   C1 = COBJP_COMPONENT_CONSTANT_1, AU = COBJP_COMPONENT_AU_FRACTION, PU = COBJP_COMPONENT_PU_FRACTION;

// Both in and out are raw channel bits, not numbers: a signed value is two's complement within its
// own width (-3 in four bits is 0xd) and a float is its bit pattern. The depth flag goes to the
// conversion's init as its last argument and asks for the result to be clamped to [0, 1].
struct RuleCase {
    cobj_surface_format_channel_info from, to;
    uint32_t in, out;
    bool depth = false;
};

void CheckRule(const char *rule, std::initializer_list<RuleCase> cases)
{
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(std::string(rule) + ": type " + std::to_string(c.from.type) + " width " +
                     std::to_string(c.from.width) + " -> type " + std::to_string(c.to.type) + " width " +
                     std::to_string(c.to.width) + ", value " + std::to_string(c.in));
        cobjp_channel_conversion conv;
        // A failed init leaves nothing to convert with, so the assert ends this table. A wrong
        // value below is only an expectation, so the remaining cases still run.
        ASSERT_EQ(cobjp_channel_conversion_init(&conv, &c.from, &c.to, c.depth), 0u);
        // The whole 32-bit result is compared, so bits above the destination width must be zero:
        // -8 widened to 16 bits is 0xfff8, not 0xfffffff8.
        EXPECT_EQ(cobjp_channel_convert(&conv, c.in), c.out);
    }
}

TEST(PixelChannelRuleTest, UnsignedIntegersClamp)
{
    // Integers keep their value and are never rescaled. One that does not fit becomes the
    // destination's maximum: 300 into eight bits gives 255, where plain masking would give 44.
    CheckRule("uint", {
        {Ch(UI, 16), Ch(UI, 8), 300, 255}, {Ch(UI, 16), Ch(UI, 8), 255, 255}, {Ch(UI, 16), Ch(UI, 8), 7, 7},
        {Ch(UI, 32), Ch(UI, 10), 0xffffffffu, 1023}, {Ch(UI, 8), Ch(UI, 16), 255, 255},
        {Ch(UI, 2), Ch(UI, 32), 3, 3}, {Ch(UI, 8), Ch(UI, 8), 200, 200},
    });
}

TEST(PixelChannelRuleTest, SignedIntegersSaturate)
{
    // The source is sign-extended from its own width, then limited to the destination's two's
    // complement range. 0x80 in eight bits is -128 and stops at -8, which is 0x8 in four bits;
    // 0x200 in ten bits is -512, which is 0xfffffe00 in 32.
    CheckRule("sint", {
        {Ch(SI, 8), Ch(SI, 4), 0x80, 0x8}, {Ch(SI, 8), Ch(SI, 4), 0x7f, 0x7}, {Ch(SI, 8), Ch(SI, 4), 0xfd, 0xd},
        {Ch(SI, 32), Ch(SI, 16), 0x80000000u, 0x8000}, {Ch(SI, 32), Ch(SI, 16), 0x12345, 0x7fff},
        {Ch(SI, 4), Ch(SI, 16), 0x8, 0xfff8}, {Ch(SI, 4), Ch(SI, 32), 0x7, 7}, {Ch(SI, 10), Ch(SI, 32), 0x200, 0xfffffe00u},
        {Ch(SI, 8), Ch(SI, 8), 0x80, 0x80},
    });
}

TEST(PixelChannelRuleTest, SignedNormalisedRescalesTheMagnitude)
{
    // The sign is set aside, the magnitude is scaled and rounded down, and the sign is put back,
    // so results truncate towards zero. For 0xff, magnitude 1 x 32767 / 127 is 258.007, hence -258
    // or 0xfefe. Equal widths copy the bits, which is why 0x80 survives there although widening
    // turns it into 0x8001.
    CheckRule("snorm", {
        // The most negative value counts as the most negative symmetric one.
        {Ch(SN, 8), Ch(SN, 16), 0x80, 0x8001}, {Ch(SN, 8), Ch(SN, 16), 0x81, 0x8001},
        {Ch(SN, 8), Ch(SN, 16), 0x7f, 0x7fff}, {Ch(SN, 8), Ch(SN, 16), 0xff, 0xfefe}, // -1 -> -258
        {Ch(SN, 16), Ch(SN, 8), 0x8000, 0x81}, {Ch(SN, 16), Ch(SN, 8), 0x7fff, 0x7f}, {Ch(SN, 16), Ch(SN, 8), 0x100, 0},
        {Ch(SN, 16), Ch(SN, 8), 0xff00, 0x00}, // -256 -> -0.99 -> 0
        {Ch(SN, 32), Ch(SN, 8), 0x80000000u, 0x81}, {Ch(SN, 10), Ch(SN, 32), 0x1ff, 0x7fffffff},
        {Ch(SN, 8), Ch(SN, 8), 0x80, 0x80},
    });
}

TEST(PixelChannelRuleTest, UnsignedNormalisedRescales)
{
    // The result is x times the destination maximum over the source maximum, rounded down and not
    // to nearest: 16 x 255 / 31 is 131.6 and gives 131, and 256 x 255 / 65535 is 0.996 and gives
    // 0. For AU the maximum is the code for one, so 1 x 992 / 255 is 3.89 and gives 3.
    CheckRule("unorm", {
        {Ch(UN, 8), Ch(UN, 16), 255, 65535}, {Ch(UN, 8), Ch(UN, 16), 1, 257}, {Ch(UN, 16), Ch(UN, 8), 65535, 255},
        {Ch(UN, 16), Ch(UN, 8), 257, 1}, {Ch(UN, 16), Ch(UN, 8), 256, 0}, {Ch(UN, 5), Ch(UN, 8), 16, 131},
        {Ch(UN, 24), Ch(UN, 32), 0xffffff, 0xffffffffu}, {Ch(UN, 32), Ch(UN, 24), 0xffffffffu, 0xffffff},
        {Ch(UN, 32), Ch(UN, 24), 0xfffffffeu, 0xfffffe}, {Ch(UN, 1), Ch(UN, 32), 1, 0xffffffffu},
        {Ch(UN, 10), Ch(UN, 10), 1000, 1000},
        // unorm into snorm (one bit less of magnitude) and into AU.
        {Ch(UN, 8), Ch(SN, 8), 255, 127}, {Ch(UN, 8), Ch(SN, 8), 128, 63}, {Ch(UN, 16), Ch(SN, 32), 65535, 0x7fffffff},
        {Ch(UN, 8), Ch(AU, 10, 5), 255, 992}, {Ch(UN, 8), Ch(AU, 10, 5), 1, 3}, {Ch(UN, 5), Ch(AU, 10, 5), 31, 992},
    });
}

TEST(PixelChannelRuleTest, AuRoundsAndClamps)
{
    // With ten bits, five of them fraction, one is 1023 - 31 = 992, and codes 993 to 1023 lie
    // above it. Unlike unorm sources these round to nearest: 496 x 255 / 992 is 127.5 and gives
    // 128, and code 2 is 0.514 and gives 1. Only the pair with the same layout on both sides keeps
    // 1023, because it copies.
    CheckRule("AU", {
        {Ch(AU, 10, 5), Ch(UN, 8), 992, 255}, {Ch(AU, 10, 5), Ch(UN, 8), 1023, 255}, // above one: clamped
        {Ch(AU, 10, 5), Ch(UN, 8), 496, 128}, {Ch(AU, 10, 5), Ch(UN, 8), 1, 0}, {Ch(AU, 10, 5), Ch(UN, 8), 2, 1},
        {Ch(AU, 10, 5), Ch(UN, 16), 992, 65535}, {Ch(AU, 10, 5), Ch(SN, 8), 992, 127},
        {Ch(AU, 10, 5), Ch(SN, 8), 1023, 127}, {Ch(AU, 8, 4), Ch(AU, 10, 5), 240, 992},
        {Ch(AU, 10, 5), Ch(AU, 8, 4), 1023, 240}, {Ch(AU, 10, 5), Ch(AU, 10, 5), 1023, 1023},
    });
}

// Copying the bytes reinterprets the bits without breaking the aliasing rules, which a pointer
// cast would do.
float F(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// The inverse of F, used to write expected float results as ordinary numbers in the tables.
uint32_t Bits(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

TEST(PixelChannelRuleTest, NormalisedToFloat)
{
    // One is a biased exponent of 15 with an empty mantissa in the small formats: 15 << 6 = 960
    // for 11 bits, 15 << 5 = 480 for 10 bits and 15 << 10 = 0x3c00 for 16 bits. An AU code above
    // one is not clamped on the way to float, so 1023 becomes 1023 / 992, about 1.031.
    CheckRule("to float", {
        {Ch(UN, 8), Ch(FL, 32), 255, 0x3f800000}, {Ch(UN, 8), Ch(FL, 16), 255, 0x3c00}, {Ch(UN, 8), Ch(FL, 11), 255, 960},
        {Ch(UN, 8), Ch(FL, 10), 255, 480}, {Ch(UN, 8), Ch(FL, 32), 0, 0}, {Ch(UN, 24), Ch(FL, 32), 0xffffff, 0x3f800000},
        {Ch(UN, 32), Ch(FL, 32), 0xffffffffu, 0x3f800000}, {Ch(UN, 16), Ch(FL, 32), 32768, Bits(float(32768.0 / 65535.0))},
        {Ch(AU, 10, 5), Ch(FL, 32), 992, 0x3f800000}, {Ch(AU, 10, 5), Ch(FL, 32), 1023, Bits(float(1023.0 / 992.0))},
        {Ch(AU, 10, 5), Ch(FL, 16), 496, 0x3800},
    });
}

TEST(PixelChannelRuleTest, FloatToNormalised)
{
    // NaN becomes 0, other values are clamped to [0, 1], multiplied by the destination's code for
    // one and rounded half up: 0.5 x 255 is 127.5 and gives 128. Infinities follow the clamp, so
    // they land on the maximum or on 0.
    CheckRule("from float", {
        {Ch(FL, 32), Ch(UN, 8), 0x7fc00000, 0}, {Ch(FL, 32), Ch(UN, 8), Bits(2.0f), 255},
        {Ch(FL, 32), Ch(UN, 8), Bits(-1.0f), 0}, {Ch(FL, 32), Ch(UN, 8), Bits(0.5f), 128},
        {Ch(FL, 32), Ch(UN, 8), 0x7f800000, 255}, {Ch(FL, 32), Ch(UN, 8), 0xff800000, 0},
        // Depth 1.0 into 24 and 32 bits gives all ones, not 0 or an out-of-range conversion.
        {Ch(FL, 32), Ch(UN, 24), Bits(1.0f), 0xffffff}, {Ch(FL, 32), Ch(UN, 32), Bits(1.0f), 0xffffffffu},
        {Ch(FL, 32), Ch(UN, 32), Bits(2.0f), 0xffffffffu}, {Ch(FL, 16), Ch(UN, 16), 0x3c00, 65535},
        {Ch(FL, 16), Ch(UN, 8), 0x7e00, 0}, {Ch(FL, 11), Ch(UN, 8), 960, 255}, {Ch(FL, 10), Ch(UN, 8), 480, 255},
        {Ch(FL, 32), Ch(AU, 10, 5), Bits(1.0f), 992}, {Ch(FL, 32), Ch(AU, 10, 5), Bits(0.5f), 496},
    });
}

TEST(PixelChannelRuleTest, FloatToFloatAndTheDepthClamp)
{
    // Without the depth flag equal widths copy the bits, whatever they encode, so 0xdeadbeef
    // passes unchanged. With it even equal widths must go through the clamp, and so must widening
    // and narrowing, while NaN stays NaN. The 10-bit format has no sign, so -1.0 narrows to 0.
    CheckRule("float", {
        {Ch(FL, 32), Ch(FL, 16), Bits(1.0f), 0x3c00}, {Ch(FL, 16), Ch(FL, 32), 0xc000, Bits(-2.0f)},
        {Ch(FL, 11), Ch(FL, 32), 960, Bits(1.0f)}, {Ch(FL, 32), Ch(FL, 10), Bits(-1.0f), 0},
        {Ch(FL, 16), Ch(FL, 11), 0x3c00, 960}, {Ch(FL, 32), Ch(FL, 32), 0xdeadbeef, 0xdeadbeef},
        {Ch(FL, 32), Ch(FL, 32), Bits(2.0f), Bits(1.0f), true}, {Ch(FL, 32), Ch(FL, 32), Bits(-3.0f), 0, true},
        {Ch(FL, 32), Ch(FL, 32), 0x7fc00000, 0x7fc00000, true}, {Ch(FL, 32), Ch(FL, 32), Bits(0.25f), Bits(0.25f), true},
        {Ch(FL, 16), Ch(FL, 32), 0x4000, Bits(1.0f), true}, {Ch(FL, 32), Ch(FL, 16), Bits(2.0f), 0x3c00, true},
    });
}

TEST(PixelChannelRuleTest, ConstantSources)
{
    // A constant one becomes the destination's own code for one: all ones for unorm, 127 for 8-bit
    // snorm, 1 for integers, 255 - 15 = 240 for PU with four fraction bits. A constant destination
    // makes init succeed even for a fixed-point source, which is otherwise refused, and convert
    // then hands its input back.
    CheckRule("constant", {
        {Ch(C1, 0), Ch(UN, 8), 0, 255}, {Ch(C1, 0), Ch(UN, 24), 0, 0xffffff}, {Ch(C1, 0), Ch(SN, 8), 0, 127},
        {Ch(C1, 0), Ch(UI, 16), 0, 1}, {Ch(C1, 0), Ch(SI, 8), 0, 1}, {Ch(C1, 0), Ch(AU, 10, 5), 0, 992},
        {Ch(C1, 0), Ch(PU, 8, 4), 0, 240}, {Ch(C1, 0), Ch(FL, 10), 0, 480}, {Ch(C1, 0), Ch(FL, 11), 0, 960},
        {Ch(C1, 0), Ch(FL, 16), 0, 0x3c00}, {Ch(C1, 0), Ch(FL, 32), 0, 0x3f800000}, {Ch(C0, 0), Ch(UN, 8), 0, 0},
        {Ch(C0, 0), Ch(FL, 32), 0, 0},
        // A constant destination channel takes nothing.
        {Ch(UN, 8), Ch(C1, 0), 17, 17}, {Ch(FX, 32, 16), Ch(C0, 0), 5, 5},
    });
}

TEST(PixelChannelRuleTest, RefusedPairs)
{
    // Matching types are not enough to be accepted: shared exponent is refused even into itself. A
    // constant one is refused into fixed point though PU takes it, and a float channel 24 bits
    // wide is refused on either side.
    const struct {
        cobj_surface_format_channel_info from, to;
    } cases[] = {
        {Ch(SN, 8), Ch(FL, 32)},      {Ch(UI, 8), Ch(UN, 8)},        {Ch(UN, 8), Ch(UI, 8)},
        {Ch(SI, 8), Ch(UI, 8)},       {Ch(FL, 32), Ch(SN, 8)},       {Ch(FL, 32), Ch(UI, 32)},
        {Ch(SE, 0), Ch(SE, 0)},       {Ch(SE, 0), Ch(FL, 32)},       {Ch(FX, 32, 16), Ch(FL, 32)},
        {Ch(UN, 8), Ch(FX, 32, 16)},  {Ch(PU, 8, 4), Ch(UN, 8)},     {Ch(UN, 8), Ch(PU, 8, 4)},
        {Ch(SN, 8), Ch(UN, 8)},       {Ch(C1, 0), Ch(FX, 32, 16)},   {Ch(FL, 24), Ch(FL, 32)},
        {Ch(UN, 8), Ch(FL, 24)},
    };
    for (const auto &c : cases) {
        cobjp_channel_conversion conv;
        // Status 3 is the refusal. The conversion is not used after it, so an expectation is
        // enough and every pair gets reported.
        EXPECT_EQ(cobjp_channel_conversion_init(&conv, &c.from, &c.to, false), 3u)
            << c.from.type << "/" << int(c.from.width) << " -> " << c.to.type << "/" << int(c.to.width);
    }
}

// Exact references: floor(x * D / S), and floor(x * D / S + 1/2) clamped to D for AU sources.
uint64_t RefRescale(uint64_t x, uint64_t smax, uint64_t dmax, bool au)
{
    if (!au)
        return uint64_t(u128(x) * dmax / smax);
    // Adding a half is done in integers as (2xD + S) / 2S. For x 496, S 992 and D 255 that is
    // 253952 / 1984 = 128. With 32-bit operands 2xD can exceed 64 bits, so the 128-bit type is
    // needed here.
    const u128 r = (u128(2) * x * dmax + smax) / (u128(2) * smax);
    // AU codes above one would scale past the destination's maximum: 1023 with S 992 and D 255
    // gives 263, which becomes 255.
    return r > dmax ? dmax : uint64_t(r);
}

// Returns the raw code that stands for one: 255 for 8-bit unorm, 127 for 8-bit snorm, and 1023 -
// 31 = 992 for AU with ten bits and five of fraction. The shifts are done in 64 bits because a
// width of 32 would be undefined on a 32-bit value. The width must be at least 1 for snorm.
uint64_t Max(uint32_t type, uint32_t width, uint32_t fraction = 0)
{
    const uint64_t all = (uint64_t(1) << width) - 1;
    switch (type) {
    case SN: return (uint64_t(1) << (width - 1)) - 1;
    case AU: return all - ((uint64_t(1) << fraction) - 1);
    default: return all;
    }
}

struct RescaleRule {
    uint32_t from, to;
};

// Every source value up to 16 bits; for 24 and 32 bits both ends and a million random values. The destination
// widths cover every width from 2 to 32.
TEST(PixelRescaleTest, MatchesExactIntegerReference)
{
    const RescaleRule rules[] = {{UN, UN}, {UN, SN}, {UN, AU}, {AU, UN}, {AU, SN}, {AU, AU}, {SN, SN}};
    // The seed is fixed, so a failing value comes up again on the next run.
    std::mt19937_64 rng(17);
    for (const RescaleRule &rule : rules) {
        for (uint32_t ws : {2u, 3u, 5u, 6u, 8u, 10u, 11u, 12u, 15u, 16u, 24u, 32u}) {
            for (uint32_t wd = 2; wd <= 32; ++wd) {
                // Half the width as fraction is at least one bit from width 2 upwards, so an AU
                // channel here always has codes above one and differs from a plain unorm channel.
                // At width 2 the code for one is 3 - 1 = 2.
                const uint32_t fs = rule.from == AU ? ws / 2 : 0, fd = rule.to == AU ? wd / 2 : 0;
                const cobj_surface_format_channel_info from = Ch(rule.from, ws, fs), to = Ch(rule.to, wd, fd);
                cobjp_channel_conversion conv;
                ASSERT_EQ(cobjp_channel_conversion_init(&conv, &from, &to, false), 0u);
                const uint64_t smax = Max(rule.from, ws, fs), dmax = Max(rule.to, wd, fd);
                const bool au = rule.from == AU;
                const uint64_t raw_max = (uint64_t(1) << ws) - 1;
                // Equal types of equal widths copy the raw value, whatever it is.
                const bool copies = rule.from == rule.to && ws == wd;
                // Reports a mismatch and returns false so that the test can stop at the first one.
                // A googletest ASSERT returns without a value, so it cannot be used in a lambda
                // that returns bool.
                auto check = [&](uint64_t x) {
                    uint64_t expected;
                    // The scaling reference would clamp codes beyond one, such as 1023 in a 10-bit
                    // AU channel, but a copy has to keep them.
                    if (copies) {
                        expected = x;
                    } else if (rule.from == SN) {
                        // Sign and magnitude, the most negative value as the most negative symmetric one.
                        const bool negative = (x >> (ws - 1)) & 1;
                        // Subtracting from 2^ws negates the two's complement value: 0xff in eight
                        // bits is 256 - 255 = 1. For 0x80 it gives 128, one more than the largest
                        // magnitude, and the minimum brings it to 127.
                        const uint64_t magnitude = negative ? std::min<uint64_t>((uint64_t(1) << ws) - x, smax) : x;
                        const uint64_t scaled = RefRescale(magnitude, smax, dmax, false);
                        // When a negative value scales to 0, 2^wd - 0 has a bit above the channel,
                        // and the mask turns it back into plain zero. There is no negative zero in
                        // the result.
                        expected = (negative ? (uint64_t(1) << wd) - scaled : scaled) & ((uint64_t(1) << wd) - 1);
                    } else {
                        expected = RefRescale(x, smax, dmax, au);
                    }
                    const uint32_t got = cobjp_channel_convert(&conv, uint32_t(x));
                    if (got != expected)
                        ADD_FAILURE() << "rule " << rule.from << "->" << rule.to << " widths " << ws << "->" << wd
                                      << " x " << x << ": " << got << ", expected " << expected;
                    return got == expected;
                };
                if (ws <= 16) {
                    // Running up to raw_max and not just smax matters for snorm and AU, whose
                    // remaining codes are the negative values and the values above one.
                    for (uint64_t x = 0; x <= raw_max; ++x)
                        if (rule.from != UN || x <= smax)
                            if (!check(x))
                                return;
                } else {
                    // Past smax lie the codes that need special handling: for AU raw_max is the
                    // largest value above one, and for snorm it is -1.
                    for (uint64_t x : {uint64_t(0), uint64_t(1), uint64_t(2), smax - 1, smax, raw_max - 1, raw_max})
                        if (!check(x))
                            return;
                    // The count comes to 2305 for each combination. Over 31 destination widths, 7
                    // rules and the 2 wide source widths, that is about a million values in total,
                    // not a million for each pair.
                    for (int i = 0; i < 1000000 / 31 / 7 / 2 + 1; ++i)
                        if (!check(rng() & raw_max))
                            return;
                }
            }
        }
    }
}

// The 24- and 32-bit sources get their million random values on the widths where the product needs 128 bits.
TEST(PixelRescaleTest, WideSourcesOnAMillionValues)
{
    std::mt19937_64 rng(19);
    const struct {
        cobj_surface_format_channel_info from, to;
        bool au;
    } cases[] = {
        {Ch(UN, 32), Ch(UN, 24), false}, {Ch(UN, 24), Ch(UN, 32), false}, {Ch(UN, 32), Ch(UN, 31), false},
        {Ch(AU, 32, 16), Ch(UN, 32), true}, {Ch(UN, 32), Ch(SN, 32), false},
    };
    for (const auto &c : cases) {
        cobjp_channel_conversion conv;
        ASSERT_EQ(cobjp_channel_conversion_init(&conv, &c.from, &c.to, false), 0u);
        const uint64_t smax = Max(c.from.type, c.from.width, c.from.fraction_bits);
        const uint64_t dmax = Max(c.to.type, c.to.width, c.to.fraction_bits);
        const uint64_t mask = (uint64_t(1) << c.from.width) - 1;
        // Five cases of 200000 values make up the million.
        for (int i = 0; i < 200000; ++i) {
            uint64_t x = rng() & mask;
            // AU values above one are deliberately left in, so that the rounding reference's clamp
            // is exercised at full width too.
            if (!c.au && x > smax)
                x = smax;
            const uint32_t got = cobjp_channel_convert(&conv, uint32_t(x));
            ASSERT_EQ(got, RefRescale(x, smax, dmax, c.au)) << "x " << x;
        }
    }
}

// The reference for float sources, with max being the destination's code for one. NaN has to be
// caught first: it fails both comparisons of the clamp and would reach the integer cast, where its
// result is undefined.
uint32_t RefFloatToNorm(double v, uint64_t max)
{
    if (std::isnan(v))
        return 0;
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    // Double holds every 32-bit maximum exactly. In binary32, 4294967295 would round up to 2^32
    // and no longer fit the result; here 1.0 gives floor(4294967295.5) = 4294967295.
    const double r = std::floor(v * double(max) + 0.5);
    return r > double(max) ? uint32_t(max) : uint32_t(r);
}

// Turns a raw float channel of 10, 11 or 16 bits into binary32 bits. The helpers read through a
// 16-bit pointer, hence the local copy, and 32-bit values pass unchanged. The expected values
// therefore take the decoding of gpu_float.h as given.
uint32_t Widen(uint32_t value, uint32_t width)
{
    const uint16_t s = uint16_t(value);
    switch (width) {
    case 10: return gpu_float5_5_to_1_8_23(&s);
    case 11: return gpu_float5_6_to_1_8_23(&s);
    case 16: return gpu_float1_5_10_to_1_8_23(&s);
    default: return value;
    }
}

// The counterpart of Widen for results. Rounding into the small formats is whatever these helpers
// do, so the tests require the conversion to agree with them bit for bit.
uint32_t Narrow(uint32_t bits, uint32_t width)
{
    switch (width) {
    case 10: return gpu_float1_8_23_to_5_5(&bits);
    case 11: return gpu_float1_8_23_to_5_6(&bits);
    case 16: return gpu_float1_8_23_to_1_5_10(&bits);
    default: return bits;
    }
}

// Every fp16, 11-bit and 10-bit value into unorm and AU channels of several widths; binary32 on special and
// random values (VESK_PIXEL_FULL_SWEEP=1 sweeps all 2^32 into 8, 24 and 32 bits).
TEST(PixelFloatReferenceTest, FloatToNormalised)
{
    // The upper widths sit around binary32's 24-bit significand: the maximum for 24 bits is still
    // exact in a float, while those for 31 and 32 bits are not.
    const uint32_t unorm_widths[] = {1, 5, 8, 10, 16, 23, 24, 31, 32};
    // Runs count values from next through every destination. With a random source next draws
    // afresh for each width and type, so they do not see the same values. The return on a mismatch
    // leaves only this call, and later calls to check_all still run.
    auto check_all = [&](uint32_t fw, uint64_t count, auto next) {
        for (uint32_t wd : unorm_widths) {
            for (bool au : {false, true}) {
                // At width 1 the halved fraction would be 0 bits, which makes AU the same as
                // unorm.
                if (au && wd < 2)
                    continue;
                const cobj_surface_format_channel_info from = Ch(FL, fw), to = au ? Ch(AU, wd, wd / 2) : Ch(UN, wd);
                const uint64_t max = au ? Max(AU, wd, wd / 2) : Max(UN, wd);
                cobjp_channel_conversion conv;
                ASSERT_EQ(cobjp_channel_conversion_init(&conv, &from, &to, false), 0u);
                for (uint64_t i = 0; i < count; ++i) {
                    const uint32_t x = next(i);
                    const uint32_t expected = RefFloatToNorm(double(F(Widen(x, fw))), max);
                    const uint32_t got = cobjp_channel_convert(&conv, x);
                    if (got != expected) {
                        ADD_FAILURE() << "float width " << fw << " value " << std::hex << x << " into " << std::dec
                                      << wd << (au ? " AU" : " unorm") << ": " << got << ", expected " << expected;
                        return;
                    }
                }
            }
        }
    };
    check_all(16, 65536, [](uint64_t i) { return uint32_t(i); });
    check_all(11, 2048, [](uint64_t i) { return uint32_t(i); });
    check_all(10, 1024, [](uint64_t i) { return uint32_t(i); });
    // Both zeros, one and its two neighbours, both infinities, two NaNs, the smallest denormal,
    // the value just below a half and a half itself, 2^-24 and 2^32.
    const uint32_t specials[] = {0, 0x80000000, 0x3f800000, 0x3f7fffff, 0x3f800001, 0x7f800000, 0xff800000,
                                 0x7fc00000, 0xffc00001, 0x00000001, 0x3effffff, 0x3f000000, 0x33800000, 0x4f800000};
    check_all(32, sizeof specials / sizeof specials[0], [&](uint64_t i) { return specials[i]; });
    std::mt19937 rng(23);
    // Random bit patterns fall mostly outside [0, 1], so this run chiefly exercises the clamp, the
    // negative values and NaN.
    check_all(32, 20000, [&](uint64_t) { return uint32_t(rng()); });
    // Values in [0, 1] are where the rounding happens.
    check_all(32, 20000, [&](uint64_t) { return Bits(float(rng()) / 4294967296.0f); });
    const char *sweep = getenv("VESK_PIXEL_FULL_SWEEP");
    // Only the first character is looked at, and without the variable the sweep is skipped.
    if (sweep != nullptr && sweep[0] == '1') {
        for (uint32_t wd : {8u, 24u, 32u}) {
            const cobj_surface_format_channel_info from = Ch(FL, 32), to = Ch(UN, wd);
            cobjp_channel_conversion conv;
            ASSERT_EQ(cobjp_channel_conversion_init(&conv, &from, &to, false), 0u);
            // The counter has to be 64 bits wide: a 32-bit one could never exceed 0xffffffff and
            // the loop would not end.
            for (uint64_t x = 0; x <= 0xffffffffu; ++x)
                ASSERT_EQ(cobjp_channel_convert(&conv, uint32_t(x)), RefFloatToNorm(double(F(uint32_t(x))), Max(UN, wd)))
                    << std::hex << x;
        }
    }
}

// Every source value up to 16 bits into every float width: the quotient in double, rounded to binary32, then
// narrowed; the largest value is exactly one.
TEST(PixelFloatReferenceTest, NormalisedToFloat)
{
    for (uint32_t ws : {1u, 2u, 5u, 8u, 10u, 12u, 16u}) {
        for (bool au : {false, true}) {
            if (au && ws < 2)
                continue;
            const cobj_surface_format_channel_info from = au ? Ch(AU, ws, ws / 2) : Ch(UN, ws);
            const uint64_t max = au ? Max(AU, ws, ws / 2) : Max(UN, ws);
            for (uint32_t fw : {10u, 11u, 16u, 32u}) {
                const cobj_surface_format_channel_info to = Ch(FL, fw);
                cobjp_channel_conversion conv;
                ASSERT_EQ(cobjp_channel_conversion_init(&conv, &from, &to, false), 0u);
                // For AU this runs past max, so quotients above one are compared as well and must
                // not be clamped.
                for (uint32_t x = 0; x < (1u << ws); ++x) {
                    // The expected value is rounded twice, first to binary32 and then to the
                    // narrow format. Rounding the double directly to the narrow format can give a
                    // different last bit, so the order belongs to the rule.
                    const uint32_t expected = Narrow(Bits(float(double(x) / double(max))), fw);
                    ASSERT_EQ(cobjp_channel_convert(&conv, x), expected)
                        << "width " << ws << (au ? " AU" : " unorm") << " value " << x << " into float " << fw;
                }
                EXPECT_EQ(cobjp_channel_convert(&conv, uint32_t(max)), Narrow(0x3f800000, fw));
            }
        }
    }
    // Wide sources: the largest value still gives exactly one.
    for (uint32_t ws : {23u, 24u, 31u, 32u}) {
        // At 31 and 32 bits the largest value is not representable in binary32, so this checks
        // that rounding it does not push the result off 1.0.
        const cobj_surface_format_channel_info from = Ch(UN, ws), to = Ch(FL, 32);
        cobjp_channel_conversion conv;
        ASSERT_EQ(cobjp_channel_conversion_init(&conv, &from, &to, false), 0u);
        EXPECT_EQ(cobjp_channel_convert(&conv, uint32_t(Max(UN, ws))), 0x3f800000u) << ws;
    }
}

// Whole conversions through the converter: statuses, and that refused conversions write nothing.
TEST(PixelConvertTest, StatusesAndWhatTheyWrite)
{
    const cobj_surface_format srgb_rgba8 = Format(GPU_FORMAT_R8G8B8A8_UNORM, 2, 0, COBJ_FORMAT_W0_SRGB);
    const cobj_surface_format srgb_bgra8 =
        Format(GPU_FORMAT_R8G8B8A8_UNORM, 2, GPU_RGB_COMPONENT_ORDER_BGRA, COBJ_FORMAT_W0_SRGB);
    // Marking the destination as depth brings in the clamp that the rule tables request by flag: a
    // half float of 0x4000, which is 2.0, has to arrive as 1.0.
    const cobj_surface_format depth_r32f = Format(GPU_FORMAT_R32_FLOAT, 2, 0, COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER);
    // Worked examples: 0x0101ffff holds 0xffff and 257, which narrow to 255 and 1 and pack as
    // 0x01ff. From BGRA to RGBA the first and third bytes trade places, so 0x44332211 becomes
    // 0x44112233. Refused channel pairs give 3, differing sRGB flags 6, compressed formats 7,
    // differing multisample layouts 11, and two planes or ZFBC ordering 2.
    const struct {
        const char *name;
        cobj_surface_format from, to;
        uint32_t in;       // first word of every source pixel
        drv_status status;
        uint32_t out;      // first word of every destination pixel when the status is 0
    } cases[] = {
        {"NaN to unorm", Format(GPU_FORMAT_R32_FLOAT), Format(GPU_FORMAT_R8_UNORM), 0x7fc00000, 0, 0},
        {"2.0 to unorm", Format(GPU_FORMAT_R32_FLOAT), Format(GPU_FORMAT_R8_UNORM), 0x40000000, 0, 255},
        {"depth 1.0 into D24S8", Format(GPU_FORMAT_R32_FLOAT), Format(GPU_FORMAT_D24S8_UNORM), 0x3f800000, 0,
         0xffffff},
        {"half to depth-marked float", Format(GPU_FORMAT_R16_FLOAT), depth_r32f, 0x4000, 0, 0x3f800000},
        {"16-bit to 8-bit unorm", Format(GPU_FORMAT_R16G16_UNORM), Format(GPU_FORMAT_R8G8_UNORM), 0x0101ffff, 0,
         0x01ff},
        {"equal sRGB flags convert", srgb_bgra8, srgb_rgba8, 0x44332211, 0, 0x44112233},
        {"sRGB flags differ", srgb_rgba8, Format(GPU_FORMAT_R8G8B8A8_UNORM), 0x44332211, 6, 0},
        {"snorm to float refused", Format(GPU_FORMAT_R8_SNORM), Format(GPU_FORMAT_R32_FLOAT), 1, 3, 0},
        {"uint to unorm refused", Format(GPU_FORMAT_R8_UINT), Format(GPU_FORMAT_R8_UNORM), 1, 3, 0},
        {"shared exponent refused", Format(GPU_FORMAT_R9G9B9E5_FLOAT), Format(GPU_FORMAT_R32_FLOAT), 1, 3, 0},
        {"fixed point refused", Format(GPU_FORMAT_SIGNED_FIXED16_16_R), Format(GPU_FORMAT_R32_FLOAT), 1, 3, 0},
        {"multisample layouts differ", Format(GPU_FORMAT_R8_UNORM), Format(GPU_FORMAT_R8_UNORM, 2, 0, 0, 1u << 5),
         1, 11, 0},
        {"compressed source", Format(GPU_FORMAT_ETC2), Format(GPU_FORMAT_R8G8B8A8_UNORM), 1, 7, 0},
        {"compressed formats differ", Format(GPU_FORMAT_ETC2), Format(GPU_FORMAT_ETC2_PTA), 1, 7, 0},
        {"two planes", Format(GPU_FORMAT_Y8_U8V8_420, 2, 0), Format(GPU_FORMAT_R8_UNORM), 1, 2, 0},
        {"ZFBC", Format(GPU_FORMAT_R8G8B8A8_UNORM, GPU_TEXEL_ORDERING_ZFBC), Format(GPU_FORMAT_R8G8B8A8_UNORM), 1, 2,
         0},
        {"constant destination", Format(GPU_FORMAT_R8_UNORM), Format(GPU_FORMAT_CONSTANT), 1, 0, 0},
        {"constant source reads zeros", Format(GPU_FORMAT_CONSTANT), Format(GPU_FORMAT_R8G8B8A8_UNORM), 0, 0, 0},
    };
    std::mt19937 rng(29);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The destination is four pixels larger each way, so the 8x8 region placed at (4, 4) ends
        // exactly at its far corner and leaves a border above and to the left that must not
        // change.
        Image src(c.from, 8, 8), dst(c.to, 12, 12);
        const size_t step = ClumpBytes(c.from);
        // The step is tested first because a step of zero would never advance. At most four bytes
        // are written for each pixel, and fewer for narrower ones, so a pixel never spills into
        // the next.
        for (size_t i = 0; step != 0 && i + step <= src.bytes.size(); i += step)
            memcpy(src.bytes.data() + i, &c.in, std::min<size_t>(4, step));
        // Random contents make a stray write show up, which a destination of zeros could hide.
        dst.Fill(rng);
        const std::vector<uint8_t> before = dst.bytes;
        const cobj_pixel_region region = {{0, 0, 0}, {8, 8, 1}};
        const cobj_pixel_position origin = {4, 4, 0};
        ASSERT_EQ(cobjp_convert_pixels(&dst.array, &origin, &src.array, &region), c.status);
        // A constant destination reports success but has no pixels to store, so like a refusal it
        // must leave the bytes as they were.
        if (c.status != 0 || cobj_surface_format_is_constant(&c.to)) {
            EXPECT_EQ(dst.bytes, before);
            continue;
        }
        const uint32_t n = ClumpBytes(c.to);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 12; ++x) {
                // Starting from zero lets pixels narrower than four bytes compare as whole words,
                // since their upper bytes stay 0.
                uint32_t got = 0, was = 0;
                memcpy(&got, RefClump(dst.array, x, y), std::min(n, 4u));
                // The snapshot has the same layout as the destination, so the pixel's offset
                // within dst.bytes finds its earlier value there.
                memcpy(&was, before.data() + (RefClump(dst.array, x, y) - dst.bytes.data()), std::min(n, 4u));
                if (x >= 4 && y >= 4)
                    ASSERT_EQ(got, c.out) << x << "," << y;
                else
                    ASSERT_EQ(got, was) << "outside the region " << x << "," << y;
            }
    }
}

TEST(PixelConvertTest, EmptyRegionsTouchNothing)
{
    Image src(Format(GPU_FORMAT_R16G16B16A16_UNORM), 4, 4), dst(Format(GPU_FORMAT_R8G8B8A8_UNORM), 4, 4);
    std::mt19937 rng(31);
    dst.Fill(rng);
    const std::vector<uint8_t> before = dst.bytes;
    const cobj_pixel_position origin = {0, 0, 0};
    // Each size has a single zero dimension, so width, height and depth must each be enough on
    // their own to make the region empty.
    for (cobj_dimensions size : {cobj_dimensions{0, 4, 1}, cobj_dimensions{4, 0, 1}, cobj_dimensions{4, 4, 0}}) {
        const cobj_pixel_region region = {{0, 0, 0}, size};
        // An empty region counts as success, not as an error, from both entry points.
        EXPECT_EQ(cobjp_convert_pixels(&dst.array, &origin, &src.array, &region), 0u);
        EXPECT_EQ(cobjp_convert_pixels_general(&dst.array, &origin, &src.array, &region), 0u);
    }
    EXPECT_EQ(dst.bytes, before);
}

} // namespace

namespace {

// The converter's loops (channel planes, and runs of words where every channel is one 8- or 16-bit word) give,
// pixel for pixel, what the channel rules give one value at a time. Sources hold every value of their channels:
// 256x256 pixels, channel c of pixel i is i + c x 4099 in its width.
TEST(PixelConvertTest, LoopsMatchTheChannelRules)
{
    // The pairs cover narrowing, widening, a change to snorm, swapped components, packed channels
    // narrower than a byte, a blocked destination and a float source.
    const struct {
        const char *name;
        cobj_surface_format from, to;
    } pairs[] = {
        {"RGBA16 to RGBA8", Format(GPU_FORMAT_R16G16B16A16_UNORM), Format(GPU_FORMAT_R8G8B8A8_UNORM)},
        {"RGBA8 to RGBA16", Format(GPU_FORMAT_R8G8B8A8_UNORM), Format(GPU_FORMAT_R16G16B16A16_UNORM)},
        {"RGBA8 to RGBA8 snorm", Format(GPU_FORMAT_R8G8B8A8_UNORM), Format(GPU_FORMAT_R8G8B8A8_SNORM)},
        {"RGBA16 to RGBA16 snorm", Format(GPU_FORMAT_R16G16B16A16_UNORM), Format(GPU_FORMAT_R16G16B16A16_SNORM)},
        {"RGBA16 snorm to RGBA8 snorm", Format(GPU_FORMAT_R16G16B16A16_SNORM), Format(GPU_FORMAT_R8G8B8A8_SNORM)},
        {"RGBA16 to BGRA8", Format(GPU_FORMAT_R16G16B16A16_UNORM),
         Format(GPU_FORMAT_R8G8B8A8_UNORM, 2, GPU_RGB_COMPONENT_ORDER_BGRA)},
        {"R5G6B5 to RGBA8", Format(GPU_FORMAT_R5G6B5_UNORM), Format(GPU_FORMAT_R8G8B8A8_UNORM)},
        {"RGB10A2 to RGBA16", Format(GPU_FORMAT_R10G10B10A2_UNORM), Format(GPU_FORMAT_R16G16B16A16_UNORM)},
        {"RGBA8 to R5G6B5", Format(GPU_FORMAT_R8G8B8A8_UNORM), Format(GPU_FORMAT_R5G6B5_UNORM)},
        {"RGBA16 to RGBA8, blocks", Format(GPU_FORMAT_R16G16B16A16_UNORM), Blocked(GPU_FORMAT_R8G8B8A8_UNORM)},
        {"RGBA32 float to RGBA8", Format(GPU_FORMAT_R32G32B32A32_FLOAT), Format(GPU_FORMAT_R8G8B8A8_UNORM)},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.name);
        Image src(p.from, 256, 256, 12), dst(p.to, 256, 256, 4);
        const cobj_pixel_region region = {{0, 0, 0}, {256, 256, 1}};
        cobj_pixel_range in, out;
        ASSERT_EQ(cobj_pixel_range_init_from_array(&in, &src.array, &region), 0u);
        // The index runs to 65535, so a 16-bit channel takes each value once and an 8-bit one each
        // value 256 times. The offset of 4099 keeps the channels of a pixel apart: pixel 0 of a
        // 16-bit format holds 0, 4099, 8198 and 12297, so channels taken in the wrong order would
        // be noticed.
        uint32_t i = 0;
        do {
            uint32_t channels[4];
            for (uint32_t c = 0; c < 4; ++c)
                channels[c] = (i + c * 4099) & in.mask[c];
            cobj_pixel_range_write_first(&in, channels);
            ++i;
        } while (cobj_pixel_range_advance(&in));

        const cobj_pixel_position origin = {0, 0, 0};
        ASSERT_EQ(cobjp_convert_pixels_general(&dst.array, &origin, &src.array, &region), 0u);

        cobjp_channel_conversion conv[4];
        // The fill loop ran this range to its end, so it has to be set up again before the pixels
        // can be read from the start.
        ASSERT_EQ(cobj_pixel_range_init_from_array(&in, &src.array, &region), 0u);
        ASSERT_EQ(cobj_pixel_range_init_from_array(&out, &dst.array, &region), 0u);
        for (uint32_t c = 0; c < 4; ++c)
            ASSERT_EQ(cobjp_channel_conversion_init(&conv[c], &in.info.channel[c], &out.info.channel[c], false), 0u);
        uint32_t n = 0;
        do {
            uint32_t read[4], got[4];
            cobj_pixel_range_read_first(&in, read);
            cobj_pixel_range_read_first(&out, got);
            // Channels are paired by index even for BGRA, so the ranges must hand out components
            // in one common order whatever the memory order. The mask matters where a rule returns
            // its input unchanged, as with a constant destination channel.
            for (uint32_t c = 0; c < 4; ++c)
                ASSERT_EQ(got[c], cobjp_channel_convert(&conv[c], read[c]) & out.mask[c])
                    << "pixel " << n << " channel " << c << " from " << read[c];
            ++n;
            // Both ranges cover the same region and must move in step. This one advances in the
            // body and the destination's advance decides when the loop ends.
            cobj_pixel_range_advance(&in);
        } while (cobj_pixel_range_advance(&out));
        // A range that stopped early would leave pixels unchecked without any mismatch, so the
        // count is verified as well.
        EXPECT_EQ(n, 256u * 256u);
    }
}

} // namespace
