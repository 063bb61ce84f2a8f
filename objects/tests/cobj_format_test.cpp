// Surface formats: table rows, lookup, text form, normalisation, comparison, support, pixel
// layouts, YUV coefficients and the rewrite functions.
#include "cobj_format.h"
#include "cobjp_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Packs four three-bit selectors, red in the lowest bits, into the channel field that legacy
// encodings use. Selectors 0 to 3 pick a stored component, 4 reads as zero, 5 reads as one, and
// the tests treat 6 and 7 as invalid. swz(0, 2, 1, 5) gives 0 | 16 | 64 | 2560 = 0xa50. No
// argument is masked, so a selector above 7 would spill into the next channel.
constexpr uint32_t swz(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | g << 3 | b << 6 | a << 9;
}

constexpr uint32_t LINEAR = GPU_TEXEL_ORDERING_LINEAR;
constexpr uint32_t BLOCK = GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED;
constexpr uint32_t ZFBC = GPU_TEXEL_ORDERING_ZFBC;

// Builds the two format words. Word 0 has the channel field in bits 0-11, the code in bits 12-19,
// and the ordering from bit 23 up; word 1 has the encoding from bit 8 up. The extras are ORed in
// without masking, so they may only carry bits outside those fields, such as the sRGB flag in word
// 0 or the sample layout at bit 5 of word 1.
cobj_surface_format make(uint32_t encoding, uint32_t code, uint32_t channels, uint32_t ordering = LINEAR,
                         uint32_t w0_extra = 0, uint32_t w1_extra = 0)
{
    return {{channels | code << 12 | ordering << 23 | w0_extra, encoding << 8 | w1_extra}};
}

// Encoding 2 is the one that normalisation produces. In it the channel field holds a component
// order for RGB codes or the packed fields of yuv() for YUV codes, not a swizzle. Passing a swz()
// value here would therefore be read as something else.
cobj_surface_format current(uint32_t code, uint32_t channels, uint32_t ordering = LINEAR, uint32_t w0_extra = 0,
                            uint32_t w1_extra = 0)
{
    return make(2, code, channels, ordering, w0_extra, w1_extra);
}

// Code of a legacy generic format: size code (7 = floating point), component count, usage.
constexpr uint32_t generic(uint32_t size, uint32_t count, uint32_t usage)
{
    // The size takes bits 0-2, the count less one bits 3-4 and the usage bits 5-7. An 8-bit,
    // four-component UNORM format is generic(3, 4, 5) = 3 | 24 | 160 = 187, which is also the
    // current code of R8G8B8A8_UNORM. Usages 3 to 6 span codes 96 to 223. The count must be 1 to
    // 4, since zero would wrap around when one is subtracted.
    return size | (count - 1) << 3 | usage << 5;
}

// Packs the YUV channel field: order in bits 0-2, swap in bit 3, full range in bit 4, conversion
// mode in bits 5-8 and chroma siting in bits 9-11. For example yuv(1, true, 4, 3, true) is 1 | 8 |
// 16 | 128 | 1536 = 0x699. The five fields fill exactly the 12 bits below the code, so a larger
// siting value would change the code itself.
constexpr uint32_t yuv(uint32_t order, bool swap, uint32_t mode, uint32_t siting, bool full)
{
    return order | (swap ? 1u << 3 : 0) | (full ? 1u << 4 : 0) | mode << 5 | siting << 9;
}

// Formats into a fixed buffer and checks on each call that the returned length matches the string
// written. The buffer starts uninitialised, so the check also depends on the function writing a
// terminator. A description of 512 characters or more would be cut, and the returned full length
// would then fail the comparison.
std::string text(const cobj_surface_format &f)
{
    char buffer[512];
    const size_t length = cobj_surface_format_to_string(&f, buffer, sizeof buffer);
    EXPECT_EQ(length, std::string(buffer).size());
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Table rows and lookup

struct row_case {
    const char *what;
    cobj_surface_format format;
    // Compared as a raw number, so a change to any flag bit fails the test. In the rows below
    // 0x001 is present throughout, 0x020 marks the YUV rows and 0x040 the constant row.
    uint16_t flags;
    uint8_t planes, components;
    // The fraction bits come on top of the plain bits. R5G6B5_PU holds 5+5, 6+4 and 5+5 bits plus
    // a 2-bit fourth component, 32 in all, which equals its clump_bits. Unused components must be
    // zero, because all four are compared.
    uint8_t bits[4], fraction[4];
    uint32_t type;
    uint8_t read_chunk[2], chunk[2];
    // Each row below that has flag 0x100 has a non-zero value here, but the reverse does not hold:
    // legacy A1B5G5R5 has 256 bits without the flag, and the support test expects its ZFBC form to
    // be refused. A non-zero size alone therefore does not mean that ZFBC can be used.
    uint16_t zfbc_bits;
    uint8_t clump[2];
    uint16_t clump_bits;
};

// Takes sample rows from the different parts of the table, so that a shifted or mis-sectioned
// table shows up as wrong fields. The channel field is left at zero, because a row is chosen by
// encoding and code.
TEST(CobjFormatTable, RowsOfEverySectionHoldTheirFields)
{
    // Some neighbours differ in ways that are easy to lose when the table is edited. R32_SNORM and
    // R32_UINT both have one 32-bit component, yet their read chunks are 1x1 and 16x1. S8 has two
    // components with the first one empty, because stencil sits in component 1. For multi-plane
    // rows the clump describes the first plane only: three-plane 4:2:0 has a 1x1 clump of 8 bits
    // but a 2x2 chunk.
    const row_case cases[] = {
        {"ETC2", current(1, 0), 0x005, 1, 3, {8, 8, 8, 0}, {}, COBJP_COMPONENT_UNORM, {4, 4}, {4, 4}, 0, {4, 4}, 64},
        {"EAC_R", current(2, 0), 0x005, 1, 1, {11, 0, 0, 0}, {}, COBJP_COMPONENT_UNORM, {8, 4}, {4, 4}, 0, {4, 4}, 64},
        {"ASTC_2D_HDR", current(23, 0), 0x40d, 1, 4, {16, 16, 16, 16}, {}, COBJP_COMPONENT_FLOAT, {4, 4}, {1, 1}, 0, {1, 1}, 128},
        {"RAW12", current(29, 0), 0x001, 1, 1, {0, 0, 0, 0}, {}, COBJP_COMPONENT_NONE, {32, 1}, {2, 1}, 0, {2, 1}, 12},
        {"Y10_U10V10_420", current(47, 0), 0x121, 2, 3, {10, 10, 10, 0}, {}, COBJP_COMPONENT_NONE, {16, 4}, {4, 2}, 240, {4, 1}, 40},
        {"Y16U16V16", current(48, 0), 0x0a1, 1, 3, {16, 16, 16, 0}, {}, COBJP_COMPONENT_NONE, {8, 1}, {1, 1}, 0, {1, 1}, 48},
        {"A2B10G10R10_UNORM", current(68, 0), 0x003, 1, 4, {2, 10, 10, 10}, {}, COBJP_COMPONENT_UNORM, {16, 1}, {1, 1}, 0, {1, 1}, 32},
        {"S8D24_UNORM", current(78, 0), 0x003, 1, 2, {8, 24, 0, 0}, {}, COBJP_COMPONENT_UINT, {32, 1}, {1, 1}, 0, {1, 1}, 32},
        {"SIGNED_FIXED16_16_RG", current(82, 0), 0x081, 1, 2, {16, 16, 0, 0}, {16, 16, 0, 0}, COBJP_COMPONENT_FIXED16_16, {1, 1}, {1, 1}, 0, {1, 1}, 64},
        {"S8", current(93, 0), 0x101, 1, 2, {0, 8, 0, 0}, {}, COBJP_COMPONENT_NONE, {32, 1}, {1, 1}, 128, {1, 1}, 8},
        {"CONSTANT", current(95, 0), 0x041, 0, 0, {}, {}, COBJP_COMPONENT_FLOAT, {1, 1}, {1, 1}, 0, {1, 1}, 0},
        {"R5G6B5_PU", current(227, 0), 0x001, 1, 4, {5, 6, 5, 2}, {5, 4, 5, 0}, COBJP_COMPONENT_PU_FRACTION, {1, 1}, {1, 1}, 0, {1, 1}, 32},
        {"R8G8B8A2_AU", current(241, 0), 0x001, 1, 4, {8, 8, 8, 2}, {2, 2, 2, 0}, COBJP_COMPONENT_AU_FRACTION, {1, 1}, {1, 1}, 0, {1, 1}, 32},
        // Rows made by the rule of codes 96-223.
        {"R8_SNORM", current(99, 0), 0x101, 1, 1, {8, 0, 0, 0}, {}, COBJP_COMPONENT_SNORM, {64, 1}, {1, 1}, 128, {1, 1}, 8},
        {"R32_SNORM", current(101, 0), 0x001, 1, 1, {32, 0, 0, 0}, {}, COBJP_COMPONENT_SNORM, {1, 1}, {1, 1}, 0, {1, 1}, 32},
        {"R32_UINT", current(133, 0), 0x001, 1, 1, {32, 0, 0, 0}, {}, COBJP_COMPONENT_UINT, {16, 1}, {1, 1}, 0, {1, 1}, 32},
        {"R2G2B2A2_UINT", current(153, 0), 0x001, 1, 4, {2, 2, 2, 2}, {}, COBJP_COMPONENT_UINT, {64, 1}, {1, 1}, 0, {1, 1}, 8},
        {"R4G4B4A4_UNORM", current(186, 0), 0x101, 1, 4, {4, 4, 4, 4}, {}, COBJP_COMPONENT_UNORM, {32, 1}, {1, 1}, 256, {1, 1}, 16},
        {"R4G4_SINT", current(202, 0), 0x001, 1, 2, {4, 4, 0, 0}, {}, COBJP_COMPONENT_SINT, {64, 1}, {1, 1}, 0, {1, 1}, 8},
        {"R8G8B8_UNORM", current(179, 0), 0x181, 1, 3, {8, 8, 8, 0}, {}, COBJP_COMPONENT_UNORM, {16, 1}, {1, 1}, 384, {1, 1}, 24},
        {"R16G16B16_FLOAT", current(215, 0), 0x081, 1, 3, {16, 16, 16, 0}, {}, COBJP_COMPONENT_FLOAT, {8, 1}, {1, 1}, 0, {1, 1}, 48},
        {"R32G32B32A32_FLOAT", current(191, 0), 0x081, 1, 4, {32, 32, 32, 32}, {}, COBJP_COMPONENT_FLOAT, {4, 1}, {1, 1}, 0, {1, 1}, 128},
        // Encoding-1 YUV rows.
        {"v2 Y8U8V8", make(1, 32, 0), 0x021, 1, 3, {8, 8, 8, 0}, {}, COBJP_COMPONENT_NONE, {16, 1}, {1, 1}, 0, {1, 1}, 24},
        {"v2 Y8U8Y8V8", make(1, 34, 0), 0x121, 1, 3, {8, 8, 8, 0}, {}, COBJP_COMPONENT_NONE, {32, 1}, {2, 1}, 256, {2, 1}, 32},
        {"v2 Y8_U8_V8_420", make(1, 39, 0), 0x121, 3, 3, {8, 8, 8, 0}, {}, COBJP_COMPONENT_NONE, {16, 4}, {2, 2}, 192, {1, 1}, 8},
        {"v2 Y10X6_420", make(1, 54, 0), 0x121, 2, 3, {16, 16, 16, 0}, {}, COBJP_COMPONENT_NONE, {16, 4}, {2, 2}, 240, {1, 1}, 16},
        // Legacy rows of encoding 0 (and of encoding 1 outside 32-63).
        {"v1 packed 422", make(0, 33, 0), 0x121, 1, 3, {8, 8, 8, 0}, {}, COBJP_COMPONENT_NONE, {32, 1}, {2, 1}, 256, {2, 1}, 32},
        {"v1 three-plane 420", make(0, 41, 0), 0x121, 3, 3, {8, 8, 8, 0}, {}, COBJP_COMPONENT_NONE, {16, 4}, {2, 2}, 192, {1, 1}, 8},
        {"v1 two-plane 422", make(0, 50, 0), 0x121, 2, 3, {8, 8, 8, 0}, {}, COBJP_COMPONENT_NONE, {16, 4}, {2, 1}, 256, {1, 1}, 8},
        {"v1 three-plane 422", make(0, 51, 0), 0x121, 3, 3, {8, 8, 8, 0}, {}, COBJP_COMPONENT_NONE, {32, 2}, {2, 1}, 256, {1, 1}, 8},
        {"legacy A1B5G5R5", make(1, 66, 0), 0x003, 1, 4, {1, 5, 5, 5}, {}, COBJP_COMPONENT_UNORM, {32, 1}, {1, 1}, 256, {1, 1}, 16},
        {"legacy A2B10G10R10_SINT", make(0, 74, 0), 0x003, 1, 4, {2, 10, 10, 10}, {}, COBJP_COMPONENT_SINT, {16, 1}, {1, 1}, 512, {1, 1}, 32},
        {"legacy BC7", make(0, 16, 0), 0x005, 1, 4, {8, 8, 8, 8}, {}, COBJP_COMPONENT_UNORM, {4, 4}, {4, 4}, 0, {4, 4}, 128},
        {"legacy R5G5B5A1_AU", make(0, 224, 0), 0x001, 1, 4, {5, 5, 5, 1}, {5, 5, 5, 1}, COBJP_COMPONENT_AU_FRACTION, {1, 1}, {1, 1}, 0, {1, 1}, 32},
    };
    for (const row_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The lookup yields a row even for an invalid code, as the next test relies on, so the
        // result is used here without a null check.
        const cobjp_format_desc *row = cobjp_format_get_row(&c.format);
        EXPECT_EQ(row->flags, c.flags);
        EXPECT_EQ(row->num_planes, c.planes);
        EXPECT_EQ(row->num_components, c.components);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(row->component[i].bits, c.bits[i]) << "component " << i;
            EXPECT_EQ(row->component[i].fraction_bits, c.fraction[i]) << "component " << i;
        }
        EXPECT_EQ(row->component_type, c.type);
        EXPECT_EQ(row->read_chunk_width, c.read_chunk[0]);
        EXPECT_EQ(row->read_chunk_height, c.read_chunk[1]);
        EXPECT_EQ(row->chunk_width, c.chunk[0]);
        EXPECT_EQ(row->chunk_height, c.chunk[1]);
        EXPECT_EQ(row->zfbc_block_bits, c.zfbc_bits);
        EXPECT_EQ(row->clump_width, c.clump[0]);
        EXPECT_EQ(row->clump_height, c.clump[1]);
        EXPECT_EQ(row->clump_bits, c.clump_bits);
    }
}

// Codes without a usable format still resolve to a row, one with no flags and no component type.
// Callers have to test the valid flag instead of expecting a null pointer.
TEST(CobjFormatTable, InvalidRowsAndTheirCount)
{
    // Several of these are valid in one encoding and not in another. Code 53 is invalid in
    // encoding 1, although normalisation turns code 52 of that encoding into current code 53.
    // Codes 75 and 76 are invalid as legacy rows, while current(75) has a D16 pixel layout in a
    // later test.
    const struct {
        const char *what;
        cobj_surface_format format;
    } invalid[] = {
        {"code 0", current(0, 0)},     {"code 27", current(27, 0)},      {"code 43", current(43, 0)},
        {"BL_422", current(56, 0)},    {"CUSTOM5", current(61, 0)},      {"code 96", current(96, 0)},
        {"code 98", current(98, 0)},   {"code 222", current(222, 0)},    {"code 228", current(228, 0)},
        {"v2 code 41", make(1, 41, 0)}, {"v2 code 53", make(1, 53, 0)},  {"v2 code 56", make(1, 56, 0)},
        {"legacy R4A4", make(0, 5, 0)}, {"legacy R8A8", make(0, 24, 0)}, {"legacy D16", make(1, 75, 0)},
        {"legacy D32", make(0, 76, 0)}, {"v1 code 52", make(0, 52, 0)},  {"legacy ASTC narrow", make(0, 62, 0)},
    };
    for (const auto &c : invalid) {
        const cobjp_format_desc *row = cobjp_format_get_row(&c.format);
        EXPECT_EQ(row->flags, 0) << c.what;
        EXPECT_EQ(row->component_type, uint32_t{COBJP_COMPONENT_NONE}) << c.what;
    }
    // Adding the masked flag counts rows only because the flag is bit 0, so that each valid row
    // adds exactly one. The total covers the whole table and catches a row gained or lost that the
    // samples above do not touch. Adding a format means changing the sum below as well: 103 + 68 +
    // 16 + 71 + 16 = 274.
    uint32_t valid = 0;
    for (const cobjp_format_desc &row : cobjp_format_table.row)
        valid += row.flags & COBJP_FORMAT_VALID;
    // 103 listed and 68 rule-made current rows, 16 encoding-1 YUV rows, 21 + 20 + 30 legacy rows of
    // codes 0-95 and 16 legacy rows of codes 224-255.
    EXPECT_EQ(valid, 103u + 68u + 16u + 71u + 16u);
}

// Checks the mapping at the edges of each section. Encoding 2 uses the code directly. Encoding 1
// sends codes 32-55 to the YUV section, so code 55 lands on 55 - 32 = 23, and code 56 falls to the
// invalid row. Legacy codes 96-223 are generic formats described by their own bits, so they have
// no row, and codes 224-255 start a section of their own.
TEST(CobjFormatTable, LookupFollowsEncodingAndCode)
{
    const struct {
        cobj_surface_format format;
        uint32_t row;
    } cases[] = {
        {current(0, 0), COBJP_FORMAT_ROW_CURRENT},
        {current(255, 0), COBJP_FORMAT_ROW_CURRENT + 255},
        {make(1, 32, 0), COBJP_FORMAT_ROW_LEGACY_YUV},
        {make(1, 55, 0), COBJP_FORMAT_ROW_LEGACY_YUV + 23},
        {make(1, 56, 0), COBJP_FORMAT_ROW_INVALID},
        {make(7, 40, 0), COBJP_FORMAT_ROW_LEGACY_YUV + 8}, // unknown encodings read as legacy
        {make(0, 40, 0), COBJP_FORMAT_ROW_LEGACY_LOW + 40},
        {make(0, 60, 0), COBJP_FORMAT_ROW_LEGACY_LOW + 60},
        {make(1, 20, 0), COBJP_FORMAT_ROW_LEGACY_LOW + 20},
        {make(0, 95, 0), COBJP_FORMAT_ROW_LEGACY_LOW + 95},
        {make(0, 96, 0), COBJP_FORMAT_ROW_INVALID},
        {make(1, 223, 0), COBJP_FORMAT_ROW_INVALID},
        {make(1, 224, 0), COBJP_FORMAT_ROW_LEGACY_HIGH},
        {make(0, 255, 0), COBJP_FORMAT_ROW_LEGACY_HIGH + 31},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cobjp_format_row_index(&c.format), c.row) << std::hex << c.format.word[0] << " " << c.format.word[1];
    // The last legacy section holds 32 rows and ends the table, so code 255 at offset 31 is the
    // final element. If a section were added after it or its size changed, this would fail before
    // an index could run past the end unnoticed.
    EXPECT_EQ(COBJP_FORMAT_ROW_LEGACY_HIGH + 32, COBJP_FORMAT_TABLE_ROWS);
}

// Covers the descriptors of the planes after the first; plane 0 yields null because the table row
// already describes it. In a two-plane 4:2:2 format one 8-bit U and V pair serves two pixels,
// giving {2, 1, 16}. The packed 10-bit 4:2:0 format holds two 10-bit pairs for 4x2 pixels, giving
// {4, 2, 40}.
TEST(CobjFormatTable, PlaneDescriptorsPerEncoding)
{
    // A descriptor being present does not prove that the format is valid. Encoding 1 code 53 has
    // one although its table row is invalid, and current code 55 has one for a plane it never
    // reaches. Check the row and its plane count first.
    const struct {
        const char *what;
        cobj_surface_format format;
        uint32_t plane;
        bool present;
        cobjp_plane_desc expected;
    } cases[] = {
        {"current 422 two-plane", current(36, 0), 1, true, {2, 1, 16}},
        {"current 420 three-plane V", current(39, 0), 2, true, {2, 2, 8}},
        {"current 10-bit 420", current(47, 0), 1, true, {4, 2, 40}},
        {"current 16-bit 420 unreachable plane 2", current(55, 0), 2, true, {2, 2, 16}},
        {"current packed", current(34, 0), 1, false, {}},
        {"v2 16-bit 422", make(1, 53, 0), 2, true, {2, 1, 16}},
        {"v2 10X6 420", make(1, 54, 0), 1, true, {2, 2, 32}},
        {"v2 10-bit 420 has none", make(1, 47, 0), 1, false, {}},
        {"v1 three-plane 420", make(0, 41, 0), 2, true, {2, 2, 8}},
        {"v1 two-plane 422", make(0, 50, 0), 1, true, {2, 1, 16}},
        {"v1 code 52", make(0, 52, 0), 1, false, {}},
        {"plane 0", current(38, 0), 0, false, {}},
        {"plane 3", current(39, 0), 3, false, {}},
        {"not YUV", current(187, 0), 1, false, {}},
    };
    for (const auto &c : cases) {
        const cobjp_plane_desc *desc = cobjp_surface_format_get_plane_desc(&c.format, c.plane);
        // The presence check has to be fatal: when a descriptor is missing, the comparisons below
        // would have nothing to read. It also ends the test, so later cases are not tried after a
        // failure here.
        ASSERT_EQ(desc != nullptr, c.present) << c.what;
        if (!desc)
            continue;
        EXPECT_EQ(desc->clump_width, c.expected.clump_width) << c.what;
        EXPECT_EQ(desc->clump_height, c.expected.clump_height) << c.what;
        EXPECT_EQ(desc->clump_bits, c.expected.clump_bits) << c.what;
    }
}

// Checks both directions between component orders and selector indices. Index i tells which stored
// component channel i reads, so ARGB is {1, 2, 3, 0}: red comes from component 1 and alpha from
// component 0. Each list has to be unique, otherwise the reverse search would return the wrong
// order for one of the two.
TEST(CobjFormatOrders, EveryOrderIsFoundFromItsOwnIndices)
{
    const struct {
        uint32_t order;
        uint32_t indices[4];
    } orders[] = {
        {GPU_RGB_COMPONENT_ORDER_RGBA, {0, 1, 2, 3}},  {GPU_RGB_COMPONENT_ORDER_GRBA, {1, 0, 2, 3}},
        {GPU_RGB_COMPONENT_ORDER_BGRA, {2, 1, 0, 3}},  {GPU_RGB_COMPONENT_ORDER_ARGB, {1, 2, 3, 0}},
        {GPU_RGB_COMPONENT_ORDER_AGRB, {2, 1, 3, 0}},  {GPU_RGB_COMPONENT_ORDER_ABGR, {3, 2, 1, 0}},
        {GPU_RGB_COMPONENT_ORDER_RGB1, {0, 1, 2, 5}},  {GPU_RGB_COMPONENT_ORDER_GRB1, {1, 0, 2, 5}},
        {GPU_RGB_COMPONENT_ORDER_BGR1, {2, 1, 0, 5}},  {GPU_RGB_COMPONENT_ORDER_1RGB, {1, 2, 3, 5}},
        {GPU_RGB_COMPONENT_ORDER_1GRB, {2, 1, 3, 5}},  {GPU_RGB_COMPONENT_ORDER_1BGR, {3, 2, 1, 5}},
        {GPU_RGB_COMPONENT_ORDER_INTENSITY, {0, 0, 0, 0}}, {GPU_RGB_COMPONENT_ORDER_LUMA, {0, 0, 0, 5}},
        {GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA, {0, 0, 0, 3}}, {GPU_RGB_COMPONENT_ORDER_ALPHA, {4, 4, 4, 3}},
        {GPU_RGB_COMPONENT_ORDER_BLACK, {4, 4, 4, 5}}, {GPU_RGB_COMPONENT_ORDER_ZERO, {4, 4, 4, 4}},
    };
    for (const auto &o : orders) {
        const uint8_t *indices = cobjp_rgb_order_indices(o.order);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(indices[c], o.indices[c]) << cobjp_rgb_order_token(o.order) << " channel " << c;
        // The marker value makes sure the function really writes its result, since RGBA is 0 and a
        // zero start value would hide a missing store.
        uint32_t found = 0xdead;
        const uint32_t swizzle = swz(o.indices[0], o.indices[1], o.indices[2], o.indices[3]);
        // The lookup also takes a format code. A four-component code is used here so that alpha
        // selector 3 matches the luma-alpha and alpha orders directly; for two-component formats
        // normalisation has to change the format code as well, as tested further down.
        EXPECT_TRUE(cobjp_swizzle_to_rgb_order(swizzle, GPU_FORMAT_R8G8B8A8_UNORM, &found)) << o.order;
        EXPECT_EQ(found, o.order);
    }
    // Snap orders read like RGBA; the others read nothing.
    for (uint32_t snap = GPU_RGB_COMPONENT_ORDER_SNAP4_V9; snap <= GPU_RGB_COMPONENT_ORDER_SNAP4_V16; ++snap)
        EXPECT_EQ(std::memcmp(cobjp_rgb_order_indices(snap), cobjp_rgb_order_indices(0), 4), 0) << snap;
    // Selector 4 reads as constant zero, so unknown or unreadable orders give a black, transparent
    // result instead of indexing a component that may not exist.
    const uint8_t nothing[4] = {4, 4, 4, 4};
    for (uint32_t other : {1u, 14u, 30u, 225u, 240u, 241u, 242u, 255u})
        EXPECT_EQ(std::memcmp(cobjp_rgb_order_indices(other), nothing, 4), 0) << other;
    // On failure the output is set to 0, which is also the value of RGBA. Only the returned bool
    // tells a failed lookup from a successful RGBA one.
    uint32_t found = 7;
    EXPECT_FALSE(cobjp_swizzle_to_rgb_order(swz(0, 1, 2, 7), GPU_FORMAT_R8G8B8A8_UNORM, &found));
    EXPECT_EQ(found, 0u);
}

// Reads red, green and blue as Y, U and V and works out which component holds each. In {1, 2, 0} Y
// is in component 1, U in 2 and V in 0, so the stored order is V, Y, U. The chroma_first argument
// exchanges U and V in the result: the same swizzle then gives UYVA instead of VYUA.
TEST(CobjFormatOrders, LegacySwizzleToYuvOrder)
{
    // The first three selectors must be a permutation of 0, 1 and 2; a repeated one or a 3 is
    // refused. Alpha may be 3, 4 or 5 and does not influence the order, while 2 and 6 are refused.
    // A failed lookup stores 0, which is YUVA as well, so the bool has to be tested.
    const struct {
        uint32_t swizzle;
        bool chroma_first, found;
        uint32_t order;
    } cases[] = {
        {swz(0, 1, 2, 3), false, true, GPU_YUV_COMPONENT_ORDER_YUVA},
        {swz(0, 2, 1, 5), false, true, GPU_YUV_COMPONENT_ORDER_YVUA},
        {swz(1, 0, 2, 4), false, true, GPU_YUV_COMPONENT_ORDER_UYVA},
        {swz(2, 0, 1, 3), false, true, GPU_YUV_COMPONENT_ORDER_UVYA},
        {swz(2, 1, 0, 3), false, true, GPU_YUV_COMPONENT_ORDER_VUYA},
        {swz(1, 2, 0, 3), false, true, GPU_YUV_COMPONENT_ORDER_VYUA},
        {swz(0, 1, 2, 3), true, true, GPU_YUV_COMPONENT_ORDER_YVUA},
        {swz(1, 2, 0, 3), true, true, GPU_YUV_COMPONENT_ORDER_UYVA},
        {swz(0, 1, 1, 3), false, false, 0},
        {swz(0, 1, 3, 3), false, false, 0},
        {swz(0, 1, 2, 2), false, false, 0},
        {swz(0, 1, 2, 6), false, false, 0},
    };
    for (const auto &c : cases) {
        uint32_t order = 0xdead;
        EXPECT_EQ(cobjp_swizzle_to_yuv_order(c.swizzle, c.chroma_first, &order), c.found) << std::hex << c.swizzle;
        EXPECT_EQ(order, c.order) << std::hex << c.swizzle;
    }
}

// ---------------------------------------------------------------------------------------------
// Text form

TEST(CobjFormatString, DescribesEveryEncoding)
{
    // The channel field is printed by encoding: as an order name, as five YUV fields or as a
    // swizzle in braces. Encoding 4 is printed the same way as the current one. Generic codes are
    // spelled out from their bits, where the usage means something else for floats: size code 7
    // with usage 6 is FP16 and with usage 5 is FP32.
    const struct {
        cobj_surface_format format;
        const char *expected;
    } cases[] = {
        {current(GPU_FORMAT_R8G8B8A8_UNORM, GPU_RGB_COMPONENT_ORDER_RGBA),
         "GPU_RGB_COMPONENT_ORDER_RGBA,GPU_FORMAT_R8G8B8A8_UNORM,GPU_SRGB_ENABLE_LINEAR,1x1 sample,GPU_TEXEL_ORDERING_LINEAR"},
        {current(GPU_FORMAT_R8G8B8A8_UNORM, GPU_RGB_COMPONENT_ORDER_BGRA, BLOCK, COBJ_FORMAT_W0_SRGB, 3u << 5),
         "GPU_RGB_COMPONENT_ORDER_BGRA,GPU_FORMAT_R8G8B8A8_UNORM,GPU_SRGB_ENABLE_SRGB,4x2 samples,"
         "GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED"},
        {current(GPU_FORMAT_D24S8_UNORM, GPU_RGB_COMPONENT_ORDER_SNAP4_V16, 5, 0, 7u << 5),
         "GPU_RGB_COMPONENT_ORDER_SNAP4_V16,GPU_FORMAT_D24S8_UNORM,GPU_SRGB_ENABLE_LINEAR,0x0 samples,"
         "GPU_TEXEL_ORDERING_STANDARD_SWIZZLE_3D"},
        {current(0, GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA, 3),
         "GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA,zero,GPU_SRGB_ENABLE_LINEAR,1x1 sample,"},
        {current(27, 1, 6, 0, 6u << 5), ",,GPU_SRGB_ENABLE_LINEAR,16x1 samples,GPU_TEXEL_ORDERING_CUSTOMER2"},
        {current(GPU_FORMAT_Y8_U8V8_420, yuv(1, true, 4, 3, true), ZFBC, COBJ_FORMAT_W0_ZFBC_SPARSE | COBJ_FORMAT_W0_ZFBC_WIDE_BLOCK),
         "GPU_YUV_COMPONENT_ORDER_YVUA,GPU_YUV_COMPONENT_SWAP_SWAP,GPU_YUV_CONVERSION_MODE_BT709,"
         "GPU_YUV_CHROMA_SITING_CENTER,GPU_YUV_VALUE_RANGE_FULL,GPU_FORMAT_Y8_U8V8_420,GPU_SRGB_ENABLE_LINEAR,"
         "1x1 sample,GPU_TEXEL_ORDERING_ZFBC,sparse,wide block"},
        {current(GPU_FORMAT_R8_UNORM, 0, ZFBC, COBJ_FORMAT_W0_ZFBC_YUV_TRANSFORM | COBJ_FORMAT_W0_ZFBC_SPLIT_BLOCK),
         "GPU_RGB_COMPONENT_ORDER_RGBA,GPU_FORMAT_R8_UNORM,GPU_SRGB_ENABLE_LINEAR,1x1 sample,GPU_TEXEL_ORDERING_ZFBC,"
         "YUV transform,split block"},
        {make(1, 40, yuv(5, false, 1, 6, false), LINEAR, 0, 1u << 5),
         "GPU_YUV_COMPONENT_ORDER_VYUA,GPU_YUV_COMPONENT_SWAP_NO_SWAP,,,GPU_YUV_VALUE_RANGE_NARROW,OLD_YUV_FORMAT_V2_40,"
         "GPU_SRGB_ENABLE_LINEAR,2x2 samples,GPU_TEXEL_ORDERING_LINEAR"},
        {make(1, 63, yuv(7, false, 14, 7, false)),
         ",GPU_YUV_COMPONENT_SWAP_NO_SWAP,GPU_YUV_CONVERSION_MODE_BT2020_709,GPU_YUV_CHROMA_SITING_REPLICATED,"
         "GPU_YUV_VALUE_RANGE_NARROW,OLD_YUV_FORMAT_V2_63,GPU_SRGB_ENABLE_LINEAR,1x1 sample,GPU_TEXEL_ORDERING_LINEAR"},
        {make(0, 33, swz(0, 2, 1, 5)),
         "swizzle {in[0],in[2],in[1],1},OLD_YUV_FORMAT_V1_33,GPU_SRGB_ENABLE_LINEAR,1x1 sample,GPU_TEXEL_ORDERING_LINEAR"},
        {make(0, 64, swz(0, 1, 2, 5), BLOCK, COBJ_FORMAT_W0_SRGB),
         "swizzle {in[0],in[1],in[2],1},OLD_RGB_FORMAT_64,GPU_SRGB_ENABLE_SRGB,1x1 sample,"
         "GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED"},
        {make(1, 231, swz(3, 4, 4, 4)),
         "swizzle {in[3],0,0,0},OLD_RGB_FORMAT_231,GPU_SRGB_ENABLE_LINEAR,1x1 sample,GPU_TEXEL_ORDERING_LINEAR"},
        {make(1, generic(3, 4, 5), swz(0, 1, 2, 3)),
         "swizzle {in[0],in[1],in[2],in[3]},4 components,GPU_INTEGER_USAGE_UNORM,8 bits,GPU_SRGB_ENABLE_LINEAR,"
         "1x1 sample,GPU_TEXEL_ORDERING_LINEAR"},
        {make(0, generic(0, 1, 4), swz(6, 7, 4, 3)),
         "swizzle {?,?,0,in[3]},1 component,GPU_INTEGER_USAGE_UINT,1 bit,GPU_SRGB_ENABLE_LINEAR,1x1 sample,"
         "GPU_TEXEL_ORDERING_LINEAR"},
        {make(0, generic(4, 2, 3), swz(0, 1, 4, 5)),
         "swizzle {in[0],in[1],0,1},2 components,GPU_INTEGER_USAGE_SZNORM,16 bits,GPU_SRGB_ENABLE_LINEAR,1x1 sample,"
         "GPU_TEXEL_ORDERING_LINEAR"},
        {make(0, generic(6, 3, 6), swz(0, 1, 2, 5)),
         "swizzle {in[0],in[1],in[2],1},3 components,GPU_INTEGER_USAGE_SINT,64 bits,GPU_SRGB_ENABLE_LINEAR,1x1 sample,"
         "GPU_TEXEL_ORDERING_LINEAR"},
        {make(1, generic(7, 2, 6), swz(0, 1, 4, 5)),
         "swizzle {in[0],in[1],0,1},2 components,GPU_FLOAT_USAGE_FP16,GPU_SRGB_ENABLE_LINEAR,1x1 sample,"
         "GPU_TEXEL_ORDERING_LINEAR"},
        {make(0, generic(7, 1, 5), swz(0, 4, 4, 5)),
         "swizzle {in[0],0,0,1},1 component,GPU_FLOAT_USAGE_FP32,GPU_SRGB_ENABLE_LINEAR,1x1 sample,"
         "GPU_TEXEL_ORDERING_LINEAR"},
        {make(0, generic(7, 1, 3), swz(0, 1, 2, 5)),
         "swizzle {in[0],in[1],in[2],1},1 component,,GPU_SRGB_ENABLE_LINEAR,1x1 sample,GPU_TEXEL_ORDERING_LINEAR"},
        {make(4, GPU_FORMAT_R16_FLOAT, GPU_RGB_COMPONENT_ORDER_RGB1),
         "GPU_RGB_COMPONENT_ORDER_RGB1,GPU_FORMAT_R16_FLOAT,GPU_SRGB_ENABLE_LINEAR,1x1 sample,GPU_TEXEL_ORDERING_LINEAR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(c.format), c.expected);
}

// Tries each buffer size from zero to two bytes more than the text length and uses snprintf as the
// reference. This covers a cut in the middle of any field, the exact fit, and a buffer with space
// left over. The return value must be the full length at every size.
TEST(CobjFormatString, TruncatesLikeSnprintfAndReportsTheFullLength)
{
    const cobj_surface_format formats[] = {
        current(GPU_FORMAT_Y8_U8V8_420, yuv(1, true, 4, 3, true), ZFBC, COBJ_FORMAT_W0_ZFBC_SPARSE),
        make(0, generic(3, 4, 5), swz(0, 1, 2, 3)),
    };
    for (const cobj_surface_format &f : formats) {
        const std::string full = text(f);
        for (size_t size = 0; size <= full.size() + 2; ++size) {
            char expected[512], got[512];
            // Both buffers get the same filler, so bytes that neither function writes still
            // compare equal, and a stray write after the terminator becomes visible.
            std::memset(expected, 'x', sizeof expected);
            std::memset(got, 'x', sizeof got);
            std::snprintf(expected, size, "%s", full.c_str());
            // Size zero is passed together with a null pointer, so the function must not store
            // even a terminator in that case and still has to report the length.
            EXPECT_EQ(cobj_surface_format_to_string(&f, size == 0 ? nullptr : got, size), full.size());
            // One byte more than the allowed size is compared. That extra byte must still be
            // filler, which catches a terminator written just past the end. At size 0 only this
            // guard byte is checked.
            EXPECT_EQ(std::memcmp(got, expected, size + 1), 0) << "size " << size;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Normalisation and comparison

TEST(CobjFormatNormalize, LegacyFormsBecomeTheirCurrentForms)
{
    // Word 0 bits outside the code, channel and ordering fields that have to survive the
    // conversion. The completeness flag is left out on purpose: legacy RGB forms lose it, while
    // YUV forms of encoding 1 keep it.
    const uint32_t kept = COBJ_FORMAT_W0_SRGB | 1u << 22 | COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER | 0xf0000000u;
    // A generic code usually stays: 8-bit RGBA UNORM is 187 before and after. Two-component
    // swizzles that read alpha from component 0 or 1 change format instead, because the luma-alpha
    // order reads alpha from component 3: {0, 0, 0, 1} becomes R8A8 and {1, 1, 1, 0} becomes A8R8.
    // The depth-stencil marker decides between code 164 and D16 for the same 16-bit UNORM input. A
    // swizzle with no matching order becomes order 0, so the original swizzle cannot be recovered.
    const struct {
        const char *what;
        cobj_surface_format in, out;
    } cases[] = {
        {"generic RGBA8", make(1, generic(3, 4, 5), swz(0, 1, 2, 3)), current(187, GPU_RGB_COMPONENT_ORDER_RGBA)},
        {"generic BGRA8", make(0, generic(3, 4, 5), swz(2, 1, 0, 3)), current(187, GPU_RGB_COMPONENT_ORDER_BGRA)},
        {"generic ARGB16 UINT", make(0, generic(4, 4, 4), swz(1, 2, 3, 0)), current(156, GPU_RGB_COMPONENT_ORDER_ARGB)},
        {"generic RGB8 with alpha 1", make(0, generic(3, 3, 5), swz(0, 1, 2, 5)), current(179, GPU_RGB_COMPONENT_ORDER_RGB1)},
        {"generic RG8 with an absent blue read", make(0, generic(3, 2, 5), swz(0, 1, 2, 5)), current(171, GPU_RGB_COMPONENT_ORDER_RGB1)},
        {"generic R8 SNORM from bit 12 up", make(0, generic(3, 1, 3), swz(0, 4, 4, 5)), current(99, GPU_RGB_COMPONENT_ORDER_RGB1)},
        {"generic FP16 RG", make(1, generic(7, 2, 6), swz(1, 0, 4, 5)), current(207, GPU_RGB_COMPONENT_ORDER_GRB1)},
        {"generic FP32 RGBA", make(0, generic(7, 4, 5), swz(0, 1, 2, 3)), current(191, GPU_RGB_COMPONENT_ORDER_RGBA)},
        {"generic intensity", make(0, generic(4, 1, 5), swz(0, 0, 0, 0)), current(164, GPU_RGB_COMPONENT_ORDER_INTENSITY)},
        {"depth 32", make(0, generic(7, 1, 5), swz(0, 4, 4, 5), LINEAR, COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER),
         current(GPU_FORMAT_D32, GPU_RGB_COMPONENT_ORDER_RGB1, LINEAR, COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER)},
        {"depth 16", make(0, generic(4, 1, 5), swz(0, 4, 4, 5), LINEAR, COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER),
         current(GPU_FORMAT_D16, GPU_RGB_COMPONENT_ORDER_RGB1, LINEAR, COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER)},
        {"stencil 8 lives in component 1", make(0, generic(3, 1, 4), swz(0, 4, 4, 5), LINEAR, COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER),
         current(GPU_FORMAT_S8, GPU_RGB_COMPONENT_ORDER_GRB1, LINEAR, COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER)},
        {"16-bit UNORM without the marker", make(0, generic(4, 1, 5), swz(0, 4, 4, 5)), current(164, GPU_RGB_COMPONENT_ORDER_RGB1)},
        {"luminance alpha 8", make(0, generic(3, 2, 5), swz(0, 0, 0, 1)),
         current(GPU_FORMAT_R8A8_UNORM, GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA)},
        {"alpha luminance 8", make(0, generic(3, 2, 5), swz(1, 1, 1, 0)),
         current(GPU_FORMAT_A8R8_UNORM, GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA)},
        {"luminance 8 of two", make(1, generic(3, 2, 5), swz(0, 0, 0, 5)), current(GPU_FORMAT_R8A8_UNORM, GPU_RGB_COMPONENT_ORDER_LUMA)},
        {"alpha of two, second", make(0, generic(3, 2, 5), swz(4, 4, 4, 1)), current(GPU_FORMAT_R8A8_UNORM, GPU_RGB_COMPONENT_ORDER_ALPHA)},
        {"alpha of two, first", make(0, generic(3, 2, 5), swz(4, 4, 4, 0)), current(GPU_FORMAT_A8R8_UNORM, GPU_RGB_COMPONENT_ORDER_ALPHA)},
        {"luminance alpha 4", make(0, generic(2, 2, 5), swz(0, 0, 0, 1)),
         current(GPU_FORMAT_R4A4_UNORM, GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA)},
        {"alpha luminance 4", make(0, generic(2, 2, 5), swz(1, 1, 1, 0)),
         current(GPU_FORMAT_A4R4_UNORM, GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA)},
        {"alpha 8", make(0, generic(3, 1, 5), swz(4, 4, 4, 0)), current(GPU_FORMAT_A8_UNORM, GPU_RGB_COMPONENT_ORDER_ALPHA)},
        {"black of two", make(0, generic(3, 2, 5), swz(4, 4, 4, 5)), current(171, GPU_RGB_COMPONENT_ORDER_BLACK)},
        {"no order", make(0, generic(3, 2, 4), swz(0, 0, 0, 1)), current(139, 0)},
        {"64-bit keeps its code", make(0, generic(6, 1, 4), swz(0, 4, 4, 5)), current(generic(6, 1, 4), 0)},
        {"legacy R5G6B5 keeps its fields", make(0, 64, swz(0, 1, 2, 5), BLOCK, kept | COBJ_FORMAT_W0_COMPLETENESS_FLAG, 3u << 5),
         current(64, GPU_RGB_COMPONENT_ORDER_RGB1, BLOCK, kept, 3u << 5)},
        {"legacy A2B10G10R10", make(1, 68, swz(0, 1, 2, 3)), current(68, GPU_RGB_COMPONENT_ORDER_RGBA)},
        {"legacy X24S8", make(0, 85, swz(1, 4, 4, 5)), current(85, GPU_RGB_COMPONENT_ORDER_GRB1)},
        {"legacy AU", make(1, 224, swz(2, 1, 0, 3)), current(224, GPU_RGB_COMPONENT_ORDER_BGRA)},
        {"legacy swizzle without an order", make(0, 64, swz(0, 0, 1, 5)), current(64, 0)},
        // Encoding-1 YUV rows keep their fields and bit 21; two codes move.
        {"v2 422 keeps", make(1, 36, yuv(1, false, 3, 1, true), LINEAR, COBJ_FORMAT_W0_COMPLETENESS_FLAG),
         current(36, yuv(1, false, 3, 1, true), LINEAR, COBJ_FORMAT_W0_COMPLETENESS_FLAG)},
        {"v2 52 becomes 53", make(1, 52, yuv(0, false, 4, 0, false)), current(53, yuv(0, false, 4, 0, false))},
        {"v2 54 becomes 55", make(1, 54, yuv(1, false, 0, 3, true)), current(55, yuv(1, false, 0, 3, true))},
        {"v2 ZFBC 35 becomes 36", make(1, 35, yuv(3, true, 4, 1, true), ZFBC), current(36, yuv(0, false, 4, 1, true), ZFBC)},
        {"v2 ZFBC 52 becomes 46", make(1, 52, yuv(1, false, 3, 0, false), ZFBC), current(46, yuv(0, false, 3, 0, false), ZFBC)},
        {"v2 ZFBC 54 becomes 47", make(1, 54, yuv(0, false, 3, 3, false), ZFBC), current(47, yuv(0, false, 3, 3, false), ZFBC)},
        {"v2 ZFBC 39 becomes 38", make(1, 39, yuv(0, false, 0, 3, false), ZFBC), current(38, yuv(0, false, 0, 3, false), ZFBC)},
        {"v2 ZFBC 48 has no current form", make(1, 48, yuv(0, false, 3, 0, false), ZFBC), current(0, yuv(0, false, 3, 0, false), ZFBC)},
        // Encoding-0 YUV rows get their fields rebuilt.
        {"v1 32", make(0, 32, swz(0, 1, 2, 5)), current(34, yuv(0, false, 3, 1, false))},
        {"v1 33 names V first", make(0, 33, swz(0, 1, 2, 5), LINEAR, 0, COBJ_FORMAT_W1_LEGACY_YUV_FULL_RANGE),
         current(35, yuv(1, false, 3, 1, true), LINEAR, 0, COBJ_FORMAT_W1_LEGACY_YUV_FULL_RANGE)},
        {"v1 36 BT.709", make(0, 36, swz(1, 0, 2, 3), LINEAR, 0, COBJ_FORMAT_W1_LEGACY_YUV_BT709),
         current(34, yuv(2, false, 4, 7, false), LINEAR, 0, COBJ_FORMAT_W1_LEGACY_YUV_BT709)},
        {"v1 40 sRGB", make(0, 40, swz(0, 1, 2, 5), LINEAR, COBJ_FORMAT_W0_SRGB),
         current(38, yuv(0, false, 10, 0, false), LINEAR, COBJ_FORMAT_W0_SRGB)},
        {"v1 47", make(0, 47, swz(2, 1, 0, 5)), current(39, yuv(4, false, 3, 5, false))},
        {"v1 51", make(0, 51, swz(2, 0, 1, 5)), current(37, yuv(3, false, 3, 0, false))},
        {"v1 ZFBC 49", make(0, 49, swz(0, 2, 1, 5), ZFBC), current(36, yuv(0, false, 3, 1, false), ZFBC)},
        {"v1 ZFBC 45", make(0, 45, swz(0, 1, 2, 5), ZFBC, COBJ_FORMAT_W0_COMPLETENESS_FLAG), current(38, yuv(0, false, 3, 4, false), ZFBC)},
        // Current and unknown encodings stay as they are.
        {"current", current(187, 0x3ff, BLOCK, COBJ_FORMAT_W0_COMPLETENESS_FLAG), current(187, 0x3ff, BLOCK, COBJ_FORMAT_W0_COMPLETENESS_FLAG)},
        {"encoding 3", make(3, 64, swz(0, 1, 2, 5)), make(3, 64, swz(0, 1, 2, 5))},
    };
    for (const auto &c : cases) {
        // The function rewrites its argument in place, so a copy is used and the case stays
        // constant.
        cobj_surface_format f = c.in;
        cobj_surface_format_normalize(&f);
        EXPECT_EQ(f.word[0], c.out.word[0]) << c.what << ": " << text(f) << " / " << text(c.out);
        // Word 1 carries the encoding as well as the sample layout and the legacy YUV flags, so
        // this shows that only the encoding changed. For encoding-0 YUV input, full range and
        // BT.709 are copied into the channel field while their word 1 flags stay set.
        EXPECT_EQ(f.word[1], c.out.word[1]) << c.what;
    }
}

// Comparison works on the normalised forms, so a legacy generic RGBA8 equals its current
// counterpart. Each relaxed comparison ignores a single field: two formats that differ in both
// ordering and component order fail all three. sRGB, sample layout and code always count.
TEST(CobjFormatCompare, PairsAfterNormalising)
{
    const cobj_surface_format rgba8 = current(GPU_FORMAT_R8G8B8A8_UNORM, GPU_RGB_COMPONENT_ORDER_RGBA);
    const struct {
        const char *what;
        cobj_surface_format a, b;
        bool equal, ignoring_ordering, ignoring_swizzle;
    } cases[] = {
        {"itself", rgba8, rgba8, true, true, true},
        {"legacy generic form", make(1, generic(3, 4, 5), swz(0, 1, 2, 3)), rgba8, true, true, true},
        {"legacy generic BGRA", make(0, generic(3, 4, 5), swz(2, 1, 0, 3)), rgba8, false, false, true},
        {"ordering", current(GPU_FORMAT_R8G8B8A8_UNORM, 0, BLOCK), rgba8, false, true, false},
        {"ordering and order", current(GPU_FORMAT_R8G8B8A8_UNORM, GPU_RGB_COMPONENT_ORDER_ABGR, ZFBC), rgba8, false, false, false},
        {"order", current(GPU_FORMAT_R8G8B8A8_UNORM, GPU_RGB_COMPONENT_ORDER_ARGB), rgba8, false, false, true},
        {"sRGB", current(GPU_FORMAT_R8G8B8A8_UNORM, 0, LINEAR, COBJ_FORMAT_W0_SRGB), rgba8, false, false, false},
        {"samples", current(GPU_FORMAT_R8G8B8A8_UNORM, 0, LINEAR, 0, 1u << 5), rgba8, false, false, false},
        {"code", current(GPU_FORMAT_R8G8B8A8_SNORM, 0), rgba8, false, false, false},
        {"legacy R5G6B5", make(0, 64, swz(0, 1, 2, 5)), current(64, GPU_RGB_COMPONENT_ORDER_RGB1), true, true, true},
        {"legacy and current YUV", make(0, 34, swz(0, 2, 1, 5)), current(34, yuv(1, false, 3, 0, false)), true, true, true},
        {"bit 21 is not normalised away in the current encoding", current(187, 0, LINEAR, COBJ_FORMAT_W0_COMPLETENESS_FLAG),
         rgba8, false, false, false},
        {"bit 21 of a legacy form is", make(0, generic(3, 4, 5), swz(0, 1, 2, 3), LINEAR, COBJ_FORMAT_W0_COMPLETENESS_FLAG),
         rgba8, true, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cobj_surface_format_compare(&c.a, &c.b), c.equal) << c.what;
        // Repeats the full comparison with the operands exchanged, since either side may be the
        // legacy one that needs normalising.
        EXPECT_EQ(cobj_surface_format_compare(&c.b, &c.a), c.equal) << c.what;
        EXPECT_EQ(cobj_surface_format_compare_ignoring_texel_ordering(&c.a, &c.b), c.ignoring_ordering) << c.what;
        EXPECT_EQ(cobj_surface_format_compare_ignoring_swizzle(&c.a, &c.b), c.ignoring_swizzle) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Support

TEST(CobjFormatSupport, OrderingEncodingRowAndFields)
{
    const uint32_t srgb = COBJ_FORMAT_W0_SRGB;
    const uint32_t marker = COBJ_FORMAT_W0_DEPTH_STENCIL_MARKER;
    // Among small generic components those that fill whole bytes pass: two of 4 bits or four of 2
    // bits make 8 bits, while three of 4 bits make 12 and are refused. A single 16-bit or 32-bit
    // component gets ZFBC only with the depth marker. Mode 10 needs the sRGB flag, the same pair
    // that normalising an sRGB encoding-0 YUV format produces. Three-plane code 39 with ZFBC is
    // refused as a current format but accepted in encoding 1, where it normalises to two-plane
    // code 38.
    const struct {
        const char *what;
        cobj_surface_format format;
        bool supported;
    } cases[] = {
        {"RGBA8 linear", current(187, 0), true},
        {"RGBA8 U-interleaved", current(187, 0, BLOCK), true},
        {"RGBA8 standard swizzle", current(187, 0, 4), false},
        {"RGBA8 ZFBC", current(187, 0, ZFBC), true},
        {"RGBA32F ZFBC", current(191, 0, ZFBC), false},
        {"RGBA8 encoding 3", make(3, 187, 0), false},
        {"invalid row", current(27, 0), false},
        {"token without a row", current(58, 0), false},
        {"constant", current(95, 0), true},
        // Legacy generic fields.
        {"generic RGBA8", make(0, generic(3, 4, 5), swz(0, 1, 2, 3)), true},
        {"generic RGBA8 ZFBC", make(0, generic(3, 4, 5), swz(0, 1, 2, 3), ZFBC), true},
        {"generic R16 ZFBC", make(0, generic(4, 1, 5), swz(0, 4, 4, 5), ZFBC), false},
        {"generic D16 ZFBC", make(0, generic(4, 1, 5), swz(0, 4, 4, 5), ZFBC, marker), true},
        {"generic D32 ZFBC", make(0, generic(7, 1, 5), swz(0, 4, 4, 5), ZFBC, marker), true},
        {"generic R32F ZFBC", make(0, generic(7, 1, 5), swz(0, 4, 4, 5), ZFBC), false},
        {"generic RGBA4 ZFBC", make(1, generic(2, 4, 5), swz(0, 1, 2, 3), ZFBC), true},
        {"generic RG4 ZFBC", make(1, generic(2, 2, 5), swz(0, 1, 4, 5), ZFBC), false},
        {"generic RG4", make(1, generic(2, 2, 5), swz(0, 1, 4, 5)), true},
        {"generic RGB4", make(1, generic(2, 3, 5), swz(0, 1, 2, 5)), false},
        {"generic RGBA2", make(1, generic(1, 4, 4), swz(0, 1, 2, 3)), true},
        {"generic RG2", make(1, generic(1, 2, 4), swz(0, 1, 4, 5)), false},
        {"generic 1-bit", make(0, generic(0, 4, 4), swz(0, 1, 2, 3)), false},
        {"generic 64-bit", make(0, generic(6, 1, 4), swz(0, 4, 4, 5)), false},
        {"generic float usage 4", make(0, generic(7, 1, 4), swz(0, 4, 4, 5)), false},
        {"generic FP16", make(0, generic(7, 4, 6), swz(0, 1, 2, 3)), true},
        {"generic swizzle without an order", make(0, generic(3, 2, 4), swz(0, 0, 0, 1)), false},
        {"generic invalid selector", make(0, generic(3, 4, 5), swz(0, 1, 2, 6)), false},
        // Current YUV fields.
        {"NV12", current(38, yuv(0, false, 3, 3, false)), true},
        {"NV21", current(38, yuv(1, false, 4, 0, true)), true},
        {"NV12 UYVA order", current(38, yuv(2, false, 3, 0, false)), false},
        {"NV12 swap", current(38, yuv(0, true, 3, 0, false)), false},
        {"YUYV order 5", current(34, yuv(5, false, 3, 0, false)), true},
        {"YUYV order 6", current(34, yuv(6, false, 3, 0, false)), false},
        {"YUYV swap", current(34, yuv(0, true, 3, 0, false)), true},
        {"Y8U8V8 swap", current(32, yuv(0, true, 0, 0, false)), false},
        {"Y16U16V16 swap", current(48, yuv(0, true, 0, 0, false)), false},
        {"Y8U8V8A8 swap", current(33, yuv(0, true, 0, 0, false)), true},
        {"Y8U8V8 sited", current(32, yuv(0, false, 0, 1, false)), false},
        {"YUYV centre in y", current(34, yuv(0, false, 0, 1, false)), true},
        {"YUYV centre", current(34, yuv(0, false, 0, 3, false)), false},
        {"YUYV replicated", current(34, yuv(0, false, 0, 7, false)), true},
        {"YUYAAYVYAA centre", current(42, yuv(0, false, 0, 3, false)), true},
        {"422 two-plane one quarter", current(36, yuv(0, false, 0, 4, false)), false},
        {"420 two-plane one quarter", current(38, yuv(0, false, 0, 4, false)), true},
        {"BT.2020", current(34, yuv(0, false, 6, 0, false)), true},
        {"mode 10 linear", current(34, yuv(0, false, 10, 0, false)), false},
        {"mode 10 sRGB", current(34, yuv(0, false, 10, 0, false), LINEAR, srgb), true},
        {"mode 11", current(34, yuv(0, false, 11, 0, false)), false},
        {"mode 1", current(34, yuv(0, false, 1, 0, false)), false},
        {"NV12 ZFBC", current(38, yuv(0, false, 3, 3, false), ZFBC), true},
        {"three-plane ZFBC", current(39, yuv(0, false, 3, 3, false), ZFBC), false},
        // Encoding-1 YUV rows.
        {"v2 three-plane ZFBC", make(1, 39, yuv(0, false, 3, 3, false), ZFBC), true},
        {"v2 invalid", make(1, 41, yuv(0, false, 3, 0, false)), false},
        {"v2 code 60", make(1, 60, 0), false},
        // Encoding-0 rows.
        {"v1 packed", make(0, 34, swz(0, 1, 2, 5)), true},
        {"v1 packed ZFBC", make(0, 34, swz(0, 1, 2, 5), ZFBC), true},
        {"v1 packed, no YUV order", make(0, 34, swz(0, 0, 1, 5)), false},
        {"v1 multi-plane", make(0, 38, swz(0, 1, 2, 5)), false},
        {"legacy R5G6B5", make(0, 64, swz(0, 1, 2, 5)), true},
        {"legacy R5G6B5, no order", make(0, 64, swz(0, 0, 1, 5)), false},
        {"legacy R5G6B5 ZFBC", make(1, 64, swz(0, 1, 2, 5), ZFBC), true},
        {"legacy A1B5G5R5 ZFBC", make(1, 66, swz(0, 1, 2, 3), ZFBC), false},
        {"legacy R4A4", make(0, 5, swz(0, 4, 4, 3)), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cobj_surface_format_is_supported(&c.format), c.supported) << c.what << ": " << text(c.format);
}

// ---------------------------------------------------------------------------------------------
// Simple queries

TEST(CobjFormatQueries, FlagsPlanesComponentsAndSamples)
{
    const struct {
        const char *what;
        cobj_surface_format format;
        bool compressed, astc, constant, planar;
        uint32_t planes, components;
    } cases[] = {
        {"RGBA8", current(187, 0), false, false, false, false, 1, 4},
        {"RGBA8 ZFBC", current(187, 0, ZFBC), true, false, false, false, 2, 4},
        {"ETC2", current(1, 0), true, false, false, false, 1, 3},
        {"ASTC 2D", current(22, 0), true, true, false, false, 1, 4},
        {"ASTC 3D narrow", current(63, 0), true, true, false, false, 1, 4},
        {"constant", current(95, 0), false, false, true, false, 0, 0},
        {"legacy constant", make(0, 95, 0), false, false, true, false, 0, 0},
        {"three-plane YUV", current(39, 0), false, false, false, true, 3, 3},
        {"packed YUV", current(34, 0), false, false, false, true, 1, 3},
        {"generic", make(0, generic(4, 3, 4), 0), false, false, false, false, 1, 3},
        {"generic ZFBC", make(0, generic(3, 2, 4), 0, ZFBC), true, false, false, false, 2, 2},
        {"v1 two-plane YUV", make(0, 46, 0), false, false, false, true, 2, 3},
        {"invalid", current(27, 0), false, false, false, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cobj_surface_format_is_compressed(&c.format), c.compressed);
        EXPECT_EQ(cobj_surface_format_is_astc(&c.format), c.astc);
        EXPECT_EQ(cobj_surface_format_is_constant(&c.format), c.constant);
        EXPECT_EQ(cobj_surface_format_is_planar(&c.format), c.planar);
        EXPECT_EQ(cobjp_surface_format_get_info_bit5(&c.format), c.planar);
        EXPECT_EQ(cobj_surface_format_get_num_planes(&c.format), c.planes);
        EXPECT_EQ(cobj_surface_format_get_num_components(&c.format), c.components);
    }
    // Indexed by the three-bit layout at bit 5 of word 1. Layout 3 is 4 samples wide and 2 high,
    // the same value that the text form prints as 4x2 samples. Layout 7 has no meaning and gives
    // zero for both sizes.
    const uint32_t samples[8][2] = {{1, 1}, {2, 2}, {4, 1}, {4, 2}, {4, 4}, {8, 1}, {16, 1}, {0, 0}};
    for (uint32_t layout = 0; layout < 8; ++layout) {
        // The five bits below the layout are set too, so a query that forgets to mask them returns
        // a wrong size here.
        const cobj_surface_format f = current(187, 0, LINEAR, 0, layout << 5 | 0x1f);
        EXPECT_EQ(cobj_surface_format_get_multisampling_layout_x(&f), samples[layout][0]) << layout;
        EXPECT_EQ(cobj_surface_format_get_multisampling_layout_y(&f), samples[layout][1]) << layout;
    }
}

// ---------------------------------------------------------------------------------------------
// Pixel layouts

struct channel {
    uint8_t word, shift, width, fraction;
    uint32_t type;
};

// Channels that read a constant have no place in memory, so their position fields must be zero and
// only the type tells 0 from 1.
constexpr channel zero = {0, 0, 0, 0, COBJP_COMPONENT_CONSTANT_0};
constexpr channel one = {0, 0, 0, 0, COBJP_COMPONENT_CONSTANT_1};

// Checks where each of red, green, blue and alpha is found after both the storage layout and the
// component order have been applied. Word size is given as a power of two: RGBA8 is four words of
// 1 << 3 = 8 bits, while R5G6B5 is one word of 1 << 4 = 16 bits.
TEST(CobjFormatPixelInfo, PackedPlanarYuvAndDepthStencilLayouts)
{
    // Formats named from alpha down are read from the top of the word: in A1B5G5R5 red starts at 1
    // + 5 + 5 = 11. In depth-stencil formats component 0 is depth and component 1 is stencil
    // wherever they lie, so S8D24 has red at shift 8 and green at shift 0. Compressed formats keep
    // their channel types but have no words or positions. Planar YUV reports words, yet its
    // channels read as zero.
    const struct {
        const char *what;
        cobj_surface_format format;
        uint8_t words, word_log2;
        channel r, g, b, a;
    } cases[] = {
        {"RGBA8", current(187, GPU_RGB_COMPONENT_ORDER_RGBA), 4, 3,
         {0, 0, 8, 0, 2}, {1, 0, 8, 0, 2}, {2, 0, 8, 0, 2}, {3, 0, 8, 0, 2}},
        {"BGRA8 SINT", current(219, GPU_RGB_COMPONENT_ORDER_BGRA), 4, 3,
         {2, 0, 8, 0, 3}, {1, 0, 8, 0, 3}, {0, 0, 8, 0, 3}, {3, 0, 8, 0, 3}},
        {"R5G6B5 with alpha 1", current(64, GPU_RGB_COMPONENT_ORDER_RGB1), 1, 4,
         {0, 0, 5, 0, 2}, {0, 5, 6, 0, 2}, {0, 11, 5, 0, 2}, one},
        {"A1B5G5R5 reads from the top", current(66, GPU_RGB_COMPONENT_ORDER_RGBA), 1, 4,
         {0, 11, 5, 0, 2}, {0, 6, 5, 0, 2}, {0, 1, 5, 0, 2}, {0, 0, 1, 0, 2}},
        {"R16 FLOAT", current(199, GPU_RGB_COMPONENT_ORDER_RGB1), 1, 4, {0, 0, 16, 0, 6}, zero, zero, one},
        {"RGB32 UINT", current(149, GPU_RGB_COMPONENT_ORDER_BGR1), 3, 5, {2, 0, 32, 0, 1}, {1, 0, 32, 0, 1}, {0, 0, 32, 0, 1}, one},
        {"R11G11B10", current(89, GPU_RGB_COMPONENT_ORDER_RGB1), 1, 5, {0, 0, 11, 0, 6}, {0, 11, 11, 0, 6}, {0, 22, 10, 0, 6}, one},
        {"D24S8", current(77, GPU_RGB_COMPONENT_ORDER_RGBA), 1, 5, {0, 0, 24, 0, 2}, {0, 24, 8, 0, 1}, zero, zero},
        {"S8D24", current(78, GPU_RGB_COMPONENT_ORDER_RGBA), 1, 5, {0, 8, 24, 0, 2}, {0, 0, 8, 0, 1}, zero, zero},
        {"D32S8X24", current(79, GPU_RGB_COMPONENT_ORDER_RGBA), 2, 5, {0, 0, 32, 0, 6}, {1, 0, 8, 0, 1}, zero, zero},
        {"X24S8D32", current(80, GPU_RGB_COMPONENT_ORDER_RGBA), 2, 5, {1, 0, 32, 0, 6}, {0, 24, 8, 0, 1}, zero, zero},
        {"X24S8", current(85, GPU_RGB_COMPONENT_ORDER_GRBA), 1, 5, {0, 24, 8, 0, 1}, zero, zero, zero},
        {"D16", current(75, GPU_RGB_COMPONENT_ORDER_RGB1), 1, 4, {0, 0, 16, 0, 2}, zero, zero, one},
        {"S8", current(93, GPU_RGB_COMPONENT_ORDER_GRB1), 1, 3, {0, 0, 8, 0, 1}, zero, zero, one},
        {"fixed 16.16 RG", current(82, GPU_RGB_COMPONENT_ORDER_RGBA), 2, 5, {0, 0, 32, 16, 5}, {1, 0, 32, 16, 5}, zero, zero},
        {"R5G6B5 AU", current(226, GPU_RGB_COMPONENT_ORDER_RGBA), 1, 5, {0, 0, 10, 5, 10}, {0, 10, 10, 4, 10}, {0, 20, 10, 5, 10}, zero},
        {"R8G8B8A2 PU", current(242, GPU_RGB_COMPONENT_ORDER_RGBA), 1, 5, {0, 0, 10, 2, 11}, {0, 10, 10, 2, 11}, {0, 20, 10, 2, 11}, {0, 30, 2, 0, 2}},
        {"R8A8 luma alpha", current(24, GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA), 1, 4, {0, 0, 8, 0, 2}, {0, 0, 8, 0, 2}, {0, 0, 8, 0, 2}, {0, 8, 8, 0, 2}},
        {"A8R8 luma alpha", current(25, GPU_RGB_COMPONENT_ORDER_LUMA_ALPHA), 1, 4, {0, 8, 8, 0, 2}, {0, 8, 8, 0, 2}, {0, 8, 8, 0, 2}, {0, 0, 8, 0, 2}},
        {"A8 alpha", current(26, GPU_RGB_COMPONENT_ORDER_ALPHA), 1, 3, zero, zero, zero, {0, 0, 8, 0, 2}},
        {"black", current(187, GPU_RGB_COMPONENT_ORDER_BLACK), 4, 3, zero, zero, zero, one},
        {"R000 reads nothing", current(187, GPU_RGB_COMPONENT_ORDER_R000), 4, 3, zero, zero, zero, zero},
        {"SNAP4_V ignores the order", current(230, 0xff), 4, 5, {0, 0, 32, 0, 6}, {1, 0, 32, 0, 6}, {2, 0, 32, 0, 6}, {3, 0, 32, 0, 6}},
        {"Y8U8V8 planar", current(38, yuv(0, false, 3, 3, false)), 1, 3, zero, zero, zero, zero},
        {"Y16U16V16 aligned", current(48, 0), 3, 4, zero, zero, zero, zero},
        {"ETC2 compressed", current(1, GPU_RGB_COMPONENT_ORDER_RGBA), 0, 0, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 2}, zero},
        {"RGBA8 ZFBC", current(187, GPU_RGB_COMPONENT_ORDER_RGBA, ZFBC), 0, 0, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 2}},
        {"constant", current(95, GPU_RGB_COMPONENT_ORDER_RGBA), 0, 0, zero, zero, zero, zero},
        {"invalid row", current(27, GPU_RGB_COMPONENT_ORDER_RGB1), 0, 0, zero, zero, zero, one},
        {"legacy R5G6B5 swizzled", make(0, 64, swz(2, 1, 0, 5)), 1, 4, {0, 11, 5, 0, 2}, {0, 5, 6, 0, 2}, {0, 0, 5, 0, 2}, one},
        {"legacy generic RG FP16", make(1, generic(7, 2, 6), swz(1, 0, 4, 5)), 2, 4, {1, 0, 16, 0, 6}, {0, 0, 16, 0, 6}, zero, one},
        {"legacy generic RGBA4 SNORM", make(0, generic(2, 4, 3), swz(3, 2, 1, 0)), 1, 4,
         {0, 12, 4, 0, 0}, {0, 8, 4, 0, 0}, {0, 4, 4, 0, 0}, {0, 0, 4, 0, 0}},
        {"legacy generic invalid selector", make(0, generic(3, 1, 4), swz(0, 7, 4, 5)), 1, 3, {0, 0, 8, 0, 1}, zero, zero, one},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cobj_surface_format_pixel_info info;
        // Fills the result with a pattern, so that a field the function forgets to set does not
        // pass as zero by chance.
        std::memset(&info, 0xa5, sizeof info);
        cobj_surface_format_get_pixel_info(&c.format, &info);
        EXPECT_EQ(info.num_words, c.words);
        EXPECT_EQ(info.word_width_log2, c.word_log2);
        // Pointers into the current case let the loop below treat the four named channels as an
        // array; they are used only within this iteration.
        const channel *expected[4] = {&c.r, &c.g, &c.b, &c.a};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(info.channel[i].word, expected[i]->word) << "channel " << i;
            EXPECT_EQ(info.channel[i].shift, expected[i]->shift) << "channel " << i;
            EXPECT_EQ(info.channel[i].width, expected[i]->width) << "channel " << i;
            EXPECT_EQ(info.channel[i].fraction_bits, expected[i]->fraction) << "channel " << i;
            EXPECT_EQ(info.channel[i].type, expected[i]->type) << "channel " << i;
        }
    }
}

// The same code can report different component types by encoding. X24S8 has a UINT stencil in
// component 1 as a current format and nothing there as a legacy one. The alpha of a legacy AU
// format likewise has no type, while its colour components do. Components past the generic count
// give NONE: a two-component format has types for 0 and 1 only.
TEST(CobjFormatPixelInfo, ComponentTypeExceptionsDependOnTheEncoding)
{
    const cobj_surface_format current_x24s8 = current(85, 0), legacy_x24s8 = make(0, 85, 0);
    EXPECT_EQ(cobjp_surface_format_component_type(&current_x24s8, 1), uint32_t{COBJP_COMPONENT_UINT});
    EXPECT_EQ(cobjp_surface_format_component_type(&legacy_x24s8, 1), uint32_t{COBJP_COMPONENT_NONE});
    const cobj_surface_format legacy_au = make(1, 226, 0);
    EXPECT_EQ(cobjp_surface_format_component_type(&legacy_au, 3), uint32_t{COBJP_COMPONENT_NONE});
    EXPECT_EQ(cobjp_surface_format_component_type(&legacy_au, 2), uint32_t{COBJP_COMPONENT_AU_FRACTION});
    const cobj_surface_format d32s8 = current(79, 0);
    EXPECT_EQ(cobjp_surface_format_component_type(&d32s8, 0), uint32_t{COBJP_COMPONENT_FLOAT});
    EXPECT_EQ(cobjp_surface_format_component_type(&d32s8, 2), uint32_t{COBJP_COMPONENT_NONE});
    EXPECT_EQ(cobjp_surface_format_component_type(&d32s8, 3), uint32_t{COBJP_COMPONENT_NONE});
    const cobj_surface_format generic_sint = make(0, generic(4, 2, 6), 0);
    EXPECT_EQ(cobjp_surface_format_component_type(&generic_sint, 1), uint32_t{COBJP_COMPONENT_SINT});
    EXPECT_EQ(cobjp_surface_format_component_type(&generic_sint, 2), uint32_t{COBJP_COMPONENT_NONE});
}

// ---------------------------------------------------------------------------------------------
// YUV coefficients

uint32_t bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return b0 | b1 << 8 | b2 << 16 | static_cast<uint32_t>(b3) << 24;
}

// Two ranges, two matrices and two chroma orders give the eight records. The first three bytes of
// word 0 add up to 256 in each record, for example 0x4d + 0x96 + 0x1d = 77 + 150 + 29, which is a
// quick check after editing one.
TEST(CobjFormatYuv, EightCoefficientRecords)
{
    const uint32_t full = COBJ_FORMAT_W1_LEGACY_YUV_FULL_RANGE, bt709 = COBJ_FORMAT_W1_LEGACY_YUV_BT709;
    // The second swizzle exchanges green and blue, meaning U and V. The swapped records exchange
    // bytes 0 and 2 of word 0, and byte 3 of word 0 with word 1; words 2 to 4 depend on the range
    // alone. The differing alpha selectors, 3 and 5, are both accepted.
    const uint32_t straight = swz(0, 1, 2, 3), swapped = swz(0, 2, 1, 5);
    const struct {
        const char *what;
        uint32_t swizzle, w1;
        cobj_surface_format_yuv_coeffs expected;
    } cases[] = {
        {"narrow BT.601", straight, 0, {{bytes(0x4d, 0x96, 0x1d, 0x7e), 0xa0, 1, 3, 0}}},
        {"narrow BT.709", straight, bt709, {{bytes(0x36, 0xb8, 0x12, 0x79), 0x8e, 1, 3, 0}}},
        {"narrow BT.601 swapped", swapped, 0, {{bytes(0x1d, 0x96, 0x4d, 0xa0), 0x7e, 1, 3, 0}}},
        {"narrow BT.709 swapped", swapped, bt709, {{bytes(0x12, 0xb8, 0x36, 0x8e), 0x79, 1, 3, 0}}},
        {"full BT.601", straight, full, {{bytes(0x4d, 0x96, 0x1d, 0x90), 0xb7, 0, 2, 1}}},
        {"full BT.709", straight, full | bt709, {{bytes(0x36, 0xb8, 0x12, 0x8a), 0xa3, 0, 2, 1}}},
        {"full BT.601 swapped", swapped, full, {{bytes(0x1d, 0x96, 0x4d, 0xb7), 0x90, 0, 2, 1}}},
        {"full BT.709 swapped", swapped, full | bt709, {{bytes(0x12, 0xb8, 0x36, 0xa3), 0x8a, 0, 2, 1}}},
    };
    for (const auto &c : cases) {
        const cobj_surface_format f = make(0, 34, c.swizzle, LINEAR, 0, c.w1);
        bool swap = false;
        ASSERT_EQ(cobj_surface_format_needs_yuv_red_blue_swap(&f, &swap), DRV_STATUS_OK) << c.what;
        // The swap flag has to follow the swizzle alone, whatever the range and matrix bits in
        // word 1 say.
        EXPECT_EQ(swap, c.swizzle == swapped) << c.what;
        cobj_surface_format_yuv_coeffs coeffs = {};
        ASSERT_EQ(cobj_surface_format_get_yuv_coeffs(&f, &coeffs), DRV_STATUS_OK) << c.what;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(coeffs.word[i], c.expected.word[i]) << c.what << " word " << i;
    }
}

// Coefficients exist only for YUV codes of encoding 0 whose red selector is 0, whose green and
// blue are the two chroma components, and whose alpha selector is at least 3. The other encodings
// are refused even with the same code, because their channel field is not a swizzle.
TEST(CobjFormatYuv, OnlyLegacyYuvSwizzlesHaveCoefficients)
{
    const struct {
        const char *what;
        cobj_surface_format format;
    } refused[] = {
        {"encoding 1", make(1, 34, swz(0, 1, 2, 3))},
        {"current", current(34, 0)},
        {"not YUV", make(0, 64, swz(0, 1, 2, 3))},
        {"generic", make(0, generic(3, 3, 5), swz(0, 1, 2, 3))},
        {"red not luma", make(0, 34, swz(1, 0, 2, 3))},
        {"alpha below 3", make(0, 34, swz(0, 1, 2, 2))},
        {"green and blue equal", make(0, 34, swz(0, 1, 1, 3))},
    };
    for (const auto &c : refused) {
        bool swap = true;
        // Starting from non-zero values shows that a refused call leaves the caller's coefficients
        // alone, so the status has to be checked before they are used.
        cobj_surface_format_yuv_coeffs coeffs = {{7, 7, 7, 7, 7}};
        EXPECT_EQ(cobj_surface_format_needs_yuv_red_blue_swap(&c.format, &swap), DRV_STATUS_FAILED) << c.what;
        EXPECT_EQ(cobj_surface_format_get_yuv_coeffs(&c.format, &coeffs), DRV_STATUS_FAILED) << c.what;
        EXPECT_EQ(coeffs.word[0], 7u) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Rewriting functions

TEST(CobjFormatRewrite, DepthStencilAndFractionalForms)
{
    // Bits outside the fields being rewritten, which have to be carried over. The fractional
    // rewrite is the exception, as it drops the sRGB flag.
    const uint32_t high = COBJ_FORMAT_W0_SRGB | COBJ_FORMAT_W0_COMPLETENESS_FLAG | 1u << 22 | 0x30000000u;
    // Depth readback picks its order so that RGB holds the depth bytes and alpha the stencil.
    // D24S8 has depth in bytes 0-2 and becomes RGBA; S8D24 has stencil in byte 0 and becomes ARGB,
    // which reads {1, 2, 3, 0}. The incoming order is discarded. The fractional rewrite maps red,
    // green and blue to Y, U and V, so BGRA becomes VUYA, and it fails for an order such as ABGR
    // that does not have colour in the first three components.
    const struct {
        const char *what;
        drv_status (*rewrite)(cobj_surface_format *);
        cobj_surface_format in;
        drv_status status;
        cobj_surface_format out;
    } cases[] = {
        {"depth D32S8X24", cobj_surface_format_regularize_depth, current(79, 0x123, BLOCK, high, 1u << 5), DRV_STATUS_OK,
         current(87, 0x123, BLOCK, high, 1u << 5)},
        {"depth X24S8D32", cobj_surface_format_regularize_depth, current(80, 0x004), DRV_STATUS_OK, current(88, 0x004)},
        {"depth legacy", cobj_surface_format_regularize_depth, make(1, 79, swz(0, 4, 4, 5), LINEAR, high), DRV_STATUS_OK,
         current(87, GPU_RGB_COMPONENT_ORDER_RGB1, LINEAR, high)},
        {"depth legacy without an order", cobj_surface_format_regularize_depth, make(0, 79, swz(0, 0, 1, 5)), DRV_STATUS_FAILED,
         make(0, 79, swz(0, 0, 1, 5))},
        {"depth of D24S8", cobj_surface_format_regularize_depth, current(77, 0), DRV_STATUS_FAILED, current(77, 0)},
        {"stencil D24S8", cobj_surface_format_regularize_stencil, current(77, 0x0ff, LINEAR, high), DRV_STATUS_OK,
         current(85, 0x0ff, LINEAR, high)},
        {"stencil S8D24", cobj_surface_format_regularize_stencil, current(78, 0), DRV_STATUS_OK, current(86, 0)},
        {"stencil legacy", cobj_surface_format_regularize_stencil, make(0, 77, swz(1, 4, 4, 5)), DRV_STATUS_OK,
         current(85, GPU_RGB_COMPONENT_ORDER_GRB1)},
        {"stencil of generic", cobj_surface_format_regularize_stencil, make(0, generic(3, 2, 5), swz(0, 1, 4, 5)),
         DRV_STATUS_FAILED, make(0, generic(3, 2, 5), swz(0, 1, 4, 5))},
        {"readback D24S8", cobj_surface_format_regularize_depth24_readback, current(77, 0x0ff, BLOCK, high), DRV_STATUS_OK,
         current(187, GPU_RGB_COMPONENT_ORDER_RGBA, BLOCK, high)},
        {"readback S8D24 legacy", cobj_surface_format_regularize_depth24_readback, make(0, 78, swz(0, 1, 4, 5)), DRV_STATUS_OK,
         current(187, GPU_RGB_COMPONENT_ORDER_ARGB)},
        {"readback D32", cobj_surface_format_regularize_depth24_readback, current(76, 0), DRV_STATUS_FAILED, current(76, 0)},
        {"fractional BGRA", cobj_surface_format_fractional_rgb_as_yuv, current(226, GPU_RGB_COMPONENT_ORDER_BGRA, LINEAR, high),
         DRV_STATUS_OK, make(1, 40, GPU_YUV_COMPONENT_ORDER_VUYA | COBJ_FORMAT_W0_YUV_RANGE_FULL, LINEAR, high & ~COBJ_FORMAT_W0_SRGB)},
        {"fractional GRB1", cobj_surface_format_fractional_rgb_as_yuv, current(242, GPU_RGB_COMPONENT_ORDER_GRB1), DRV_STATUS_OK,
         make(1, 40, GPU_YUV_COMPONENT_ORDER_UYVA | COBJ_FORMAT_W0_YUV_RANGE_FULL)},
        {"fractional 4-bit", cobj_surface_format_fractional_rgb_as_yuv, current(233, GPU_RGB_COMPONENT_ORDER_RGB1), DRV_STATUS_OK,
         make(1, 33, GPU_YUV_COMPONENT_ORDER_YUVA | COBJ_FORMAT_W0_YUV_RANGE_FULL)},
        {"fractional ABGR", cobj_surface_format_fractional_rgb_as_yuv, current(224, GPU_RGB_COMPONENT_ORDER_ABGR), DRV_STATUS_FAILED,
         current(224, GPU_RGB_COMPONENT_ORDER_ABGR)},
        {"fractional legacy", cobj_surface_format_fractional_rgb_as_yuv, make(0, 232, swz(2, 0, 1, 3)), DRV_STATUS_OK,
         make(1, 33, GPU_YUV_COMPONENT_ORDER_UVYA | COBJ_FORMAT_W0_YUV_RANGE_FULL)},
        {"fractional of RGBA8", cobj_surface_format_fractional_rgb_as_yuv, current(187, 0), DRV_STATUS_FAILED, current(187, 0)},
    };
    for (const auto &c : cases) {
        cobj_surface_format f = c.in;
        // Called through the pointer on a copy, since the two checks below must see the rewritten
        // format on success and the unchanged input on failure.
        EXPECT_EQ(c.rewrite(&f), c.status) << c.what;
        EXPECT_EQ(f.word[0], c.out.word[0]) << c.what << ": " << text(f);
        EXPECT_EQ(f.word[1], c.out.word[1]) << c.what;
    }
}

// The position matters because the functions overlap: D24S8 and S8D24 are accepted by both the
// stencil rewrite at index 1 and the readback rewrite at index 2. A caller that stops at the first
// success would get another format if these two were exchanged.
TEST(CobjFormatRewrite, TableKeepsTheOrderImageCompletenessTries)
{
    EXPECT_EQ(cobjp_surface_format_rewrites[0], &cobj_surface_format_regularize_depth);
    EXPECT_EQ(cobjp_surface_format_rewrites[1], &cobj_surface_format_regularize_stencil);
    EXPECT_EQ(cobjp_surface_format_rewrites[2], &cobj_surface_format_regularize_depth24_readback);
    EXPECT_EQ(cobjp_surface_format_rewrites[3], &cobj_surface_format_fractional_rgb_as_yuv);
}

// Every format word that differs in the fields the functions read: nothing reads outside its
// tables, and normalisation is idempotent and yields the current encoding.
TEST(CobjFormatSweep, AllCodesEncodingsOrderingsAndChannelFields)
{
    char buffer[512];
    for (uint32_t encoding = 0; encoding < 16; ++encoding)
        for (uint32_t code = 0; code < 256; ++code)
            for (uint32_t ordering : {0u, 1u, 2u, 12u, 15u})
                for (uint32_t channels : {0u, swz(0, 1, 2, 3), swz(1, 1, 1, 0), swz(4, 4, 4, 0), 0xfffu, 0x6d3u}) {
                    // The extra bits fill word 0 above the ordering and the low byte of word 1, so
                    // unused bits are set throughout and the sample layout is the meaningless 7.
                    // Among the channel fields, 0xfff has the invalid selector 7 in all channels
                    // and 0x6d3 is the swizzle {3, 2, 3, 3}.
                    const cobj_surface_format f = make(encoding, code, channels, ordering, 0xf8000000u, 0xffu);
                    cobj_surface_format_pixel_info info;
                    // The result is not compared with anything; the call is made so that its table
                    // reads run for each combination, which a memory checker can then observe.
                    cobj_surface_format_get_pixel_info(&f, &info);
                    // The returned value is the full length, so this bound proves that no format,
                    // however odd, has a description that 512 bytes would cut. The text helper
                    // above relies on the same limit.
                    ASSERT_LE(cobj_surface_format_to_string(&f, buffer, sizeof buffer), sizeof buffer - 1);
                    // Taken from the original format before the copy is normalised, because legacy
                    // encodings have support rules of their own. The last check in the loop then
                    // requires the converted form to be accepted too, outside the YUV and ZFBC
                    // cases.
                    const bool supported = cobj_surface_format_is_supported(&f);
                    cobj_surface_format n = f;
                    cobj_surface_format_normalize(&n);
                    // Encodings 0 and 1 are converted and 2 already is the target. Higher
                    // encodings are left as they are by normalisation, so the checks in this block
                    // would not hold for them.
                    if (encoding <= 2) {
                        ASSERT_EQ(cobjp_format_encoding(&n), 2u);
                        cobj_surface_format again = n;
                        // A second pass must change nothing. Otherwise comparing a format with its
                        // own normalised form, as done just below, could fail because one side
                        // would have been converted twice.
                        cobj_surface_format_normalize(&again);
                        ASSERT_EQ(again.word[0], n.word[0]);
                        ASSERT_TRUE(cobj_surface_format_compare(&f, &n));
                    }
                    // (With ZFBC a luminance-alpha form may lose it: the generic rule allows any
                    // 8-bit components, the rows of the luminance-alpha codes do not.)
                    if (supported && encoding <= 1 && !cobjp_format_code_is_yuv(code) && ordering != ZFBC)
                        ASSERT_TRUE(cobj_surface_format_is_supported(&n)) << text(f) << " -> " << text(n);
                }
}

} // namespace
