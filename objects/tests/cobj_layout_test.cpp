// Surface layout geometry: golden values worked out by hand from the layout rules, for clumps, ordering blocks,
// alignments, plane descriptors, padding, granularity and stride rounding.
#include <gtest/gtest.h>

#include "cobj_layout.h"
#include "cobjp_format.h"
#include "cobjp_layout.h"

namespace {

constexpr uint32_t kRgba8 = GPU_FORMAT_R8G8B8A8_UNORM; // 32-bit pixels, components of 8 bits
constexpr uint32_t kRgba16 = 188;                      // 64-bit pixels by the rule of codes 96-223
constexpr uint32_t kNoUsage = 0;

// Packs the two words of a format: code and ordering go into word 0, the encoding into word 1. The
// extras are ORed in as they are, so callers pass bits already shifted into place that don't
// overlap those fields, as the ASTC cases do with 7u << 28.
cobj_surface_format Format(uint32_t code, uint32_t ordering, uint32_t word0_extra = 0, uint32_t word1_extra = 0,
                           uint32_t encoding = COBJ_FORMAT_ENCODING_CURRENT)
{
    return {{code << COBJ_FORMAT_W0_CODE_SHIFT | ordering << COBJ_FORMAT_W0_ORDERING_SHIFT | word0_extra,
             encoding << COBJ_FORMAT_W1_ENCODING_SHIFT | word1_extra}};
}

// The two flags sit in different words, wide in word 0 and tiled in word 1, so the four
// combinations can be built independently. Plane 0 of such a format holds the headers and plane 1
// the body.
cobj_surface_format Zfbc(uint32_t code, bool wide = false, bool tiled = false)
{
    return Format(code, GPU_TEXEL_ORDERING_ZFBC, wide ? COBJ_FORMAT_W0_ZFBC_WIDE_BLOCK : 0,
                  tiled ? COBJ_FORMAT_W1_ZFBC_TILED_HEADERS : 0);
}

cobj_surface_format Linear(uint32_t code)
{
    return Format(code, GPU_TEXEL_ORDERING_LINEAR);
}

// Joins the three extents into one string, so that a single EXPECT_EQ compares a whole dimension
// and prints both sides readably, such as 16x16x1, when it fails.
std::string Dims(const cobj_dimensions &d)
{
    return std::to_string(d.width) + "x" + std::to_string(d.height) + "x" + std::to_string(d.depth);
}

// Clump, bits per clump, ordering block, block, bits per block, first-row alignment and initial content.
TEST(LayoutGeometryTest, ClumpsOrderingBlocksAndBlocks)
{
    // The expected values of a row depend on each other. The block is the clump scaled by the
    // ordering block, and block_bits is clump_bits shifted left by the sum of both logarithms. For
    // the wide body, 0x0103 means width 8 and height 2 in clumps: 4x4 becomes 32x8, and 512 << (3
    // + 1) is 8192. Change these columns together.
    struct Case {
        const char *name;
        cobj_surface_format format;
        // For ZFBC formats 0 selects the headers and 1 the body; for linear multi-plane formats 1
        // selects the first chroma plane.
        uint32_t plane;
        cobj_dimensions clump;
        uint32_t clump_bits;
        uint32_t ordering_log2; // width | height << 8
        cobj_dimensions block;
        uint32_t block_bits;
        // A base-2 logarithm, so 4 stands for 16, 6 for 64 and 12 for 4096. In this table it is
        // nonzero just for the ZFBC planes.
        uint32_t first_row_alignment;
        // Expected to be true for the ZFBC header planes and false for bodies and for the other
        // orderings.
        bool init_content;
    } cases[] = {
        {"zfbc header", Zfbc(kRgba8), 0, {16, 16, 1}, 128, 0x0000, {16, 16, 1}, 128, 4, true},
        {"zfbc wide header", Zfbc(kRgba8, true), 0, {32, 8, 1}, 128, 0x0000, {32, 8, 1}, 128, 4, true},
        {"zfbc body", Zfbc(kRgba8), 1, {4, 4, 1}, 512, 0x0202, {16, 16, 1}, 8192, 6, false},
        {"zfbc wide body", Zfbc(kRgba8, true), 1, {4, 4, 1}, 512, 0x0103, {32, 8, 1}, 8192, 6, false},
        {"zfbc tiled header", Zfbc(kRgba8, false, true), 0, {16, 16, 1}, 128, 0x0303, {128, 128, 1}, 8192, 4, true},
        {"zfbc tiled body", Zfbc(kRgba8, false, true), 1, {4, 4, 1}, 512, 0x0505, {128, 128, 1}, 524288, 12,
         false},
        {"zfbc tiled wide body", Zfbc(kRgba8, true, true), 1, {4, 4, 1}, 512, 0x0406, {256, 64, 1}, 524288, 12,
         false},
        // Pixels above 32 bits tile by 4x4 superblocks; the body's 4x4 sub-block bits come from the row.
        {"zfbc tiled 64-bit header", Zfbc(kRgba16, false, true), 0, {16, 16, 1}, 128, 0x0202, {64, 64, 1}, 2048,
         4, true},
        {"zfbc tiled 64-bit wide", Zfbc(kRgba16, true, true), 0, {32, 8, 1}, 128, 0x0202, {128, 32, 1}, 2048, 4,
         true},
        // YUV keeps 8x8 tiles; 192 bits of a 4x4 sub-block of 4:2:0 give a 16x16 block of 3072 bits.
        {"zfbc yuv tiled header", Zfbc(GPU_FORMAT_Y8_U8V8_420, false, true), 0, {16, 16, 1}, 128, 0x0303,
         {128, 128, 1}, 8192, 4, true},
        {"zfbc yuv body", Zfbc(GPU_FORMAT_Y8_U8V8_420), 1, {4, 4, 1}, 192, 0x0202, {16, 16, 1}, 3072, 6, false},
        // Tiled bodies are whole multiples of 1024 << (6 + 6 - 4) bits: 192 << 12 is 12 of them.
        {"zfbc yuv tiled body", Zfbc(GPU_FORMAT_Y8_U8V8_420, false, true), 1, {4, 4, 1}, 192, 0x0505,
         {128, 128, 1}, 196608, 12, false},
        {"etc2 u-interleaved", Format(GPU_FORMAT_ETC2, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED), 0, {4, 4, 1},
         64, 0x0202, {16, 16, 1}, 1024, 0, false},
        {"etc2 linear", Linear(GPU_FORMAT_ETC2), 0, {4, 4, 1}, 64, 0x0000, {4, 4, 1}, 64, 0, false},
        {"rgba8 u-interleaved", Format(kRgba8, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED), 0, {1, 1, 1}, 32,
         0x0404, {16, 16, 1}, 8192, 0, false},
        {"raw10 linear", Linear(GPU_FORMAT_RAW10), 0, {4, 1, 1}, 10, 0x0000, {4, 1, 1}, 10, 0, false},
        {"nv12 chroma", Linear(GPU_FORMAT_Y8_U8V8_420), 1, {2, 2, 1}, 16, 0x0000, {2, 2, 1}, 16, 0, false},
        {"astc 2d 4x4", Linear(GPU_FORMAT_ASTC_2D_LDR), 0, {4, 4, 1}, 128, 0x0000, {4, 4, 1}, 128, 0, false},
        // 2D ASTC: width code 7 (12) in bits 28-30, height code 6 (10) from word 1 bits 0-1 and word 0 bit 31.
        {"astc 2d 12x10", Format(GPU_FORMAT_ASTC_2D_LDR, GPU_TEXEL_ORDERING_LINEAR, 7u << 28, 3), 0, {12, 10, 1},
         128, 0x0000, {12, 10, 1}, 128, 0, false},
        // 3D ASTC: codes 3 (3), 1 (5) and 2 (6).
        {"astc 3d 3x5x6", Format(GPU_FORMAT_ASTC_3D_LDR, GPU_TEXEL_ORDERING_LINEAR, 3u << 28 | 1u << 30, 2), 0,
         {3, 5, 6}, 128, 0x0000, {3, 5, 6}, 128, 0, false},
        // Legacy generic (encoding 0, code 187: four 8-bit unsigned normalised components).
        {"legacy generic", Format(187, GPU_TEXEL_ORDERING_LINEAR, 0, 0, COBJ_FORMAT_ENCODING_LEGACY_V1), 0,
         {1, 1, 1}, 32, 0x0000, {1, 1, 1}, 32, 0, false},
    };
    for (const Case &c : cases) {
        // Adds the case name to each failure below, which would otherwise show just the values,
        // since the same assertions run for every row.
        SCOPED_TRACE(c.name);
        cobj_dimensions clump, block, block_too;
        cobj_surface_format_get_clump_dimensions(&c.format, c.plane, &clump);
        EXPECT_EQ(Dims(clump), Dims(c.clump));
        EXPECT_EQ(cobj_surface_format_get_bits_per_clump(&c.format, c.plane), c.clump_bits);
        // The packed form keeps the width logarithm in the low byte and the height logarithm in
        // the next one.
        EXPECT_EQ(cobj_surface_format_get_ordering_block_dims_log2(&c.format, c.plane), c.ordering_log2);
        // The same two logarithms come back here as separate bytes, width first. They are repacked
        // below and held against the same expected value, so that the two functions can't drift
        // apart.
        uint8_t log2[2];
        cobj_surface_format_get_block_dimensions(&c.format, c.plane, &block, log2);
        EXPECT_EQ(Dims(block), Dims(c.block));
        EXPECT_EQ(log2[0] | log2[1] << 8, c.ordering_log2);
        // This variant returns the bits as its result and writes the block as a side output. It
        // fills its own variable, so the comparison can't pass on dimensions left behind by the
        // call above.
        EXPECT_EQ(cobj_surface_format_get_block_dimensions_and_bits_per_block(&c.format, c.plane, &block_too),
                  c.block_bits);
        EXPECT_EQ(Dims(block_too), Dims(c.block));
        EXPECT_EQ(cobj_surface_format_get_first_row_alignment_log2(&c.format, c.plane), c.first_row_alignment);
        // A nonzero start value shows whether the function wrote to it. A plane that needs initial
        // content must receive 0, and one that doesn't must leave 0x77 in place.
        uint8_t value = 0x77;
        EXPECT_EQ(cobj_surface_format_needs_init_content(&c.format, c.plane, &value), c.init_content);
        EXPECT_EQ(value, c.init_content ? 0 : 0x77);
        // None of the formats in the table asks for a natural stride, whatever its ordering or
        // plane.
        EXPECT_FALSE(cobj_surface_format_needs_natural_stride(&c.format, c.plane));
    }
}

// Blocks are repeated until their bits fill whole bytes. The 10-bit RAW10 block, 4 pixels wide,
// needs four repeats: 40 bits are 5 bytes and cover 16 pixels. A 24-bit pixel already ends on a
// byte, so it gives 3 bytes and a width of 1.
TEST(LayoutGeometryTest, SurfacePointerAlignmentIsTheShortestRunOfWholeBytes)
{
    struct Case {
        cobj_surface_format format;
        // The run in bytes and the pixels it covers across; the height and depth that the function
        // also returns aren't compared.
        uint32_t bytes, width;
    } cases[] = {
        {Linear(GPU_FORMAT_R8G8B8_UNORM), 3, 1},
        {Linear(GPU_FORMAT_RAW10), 5, 16},
        {Linear(kRgba8), 4, 1},
        {Linear(GPU_FORMAT_ETC2), 8, 4},
        {Format(GPU_FORMAT_ETC2, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED), 128, 16},
    };
    for (const Case &c : cases) {
        cobj_dimensions d;
        EXPECT_EQ(cobj_surface_format_get_surface_pointer_align(&c.format, 0, &d), c.bytes) << c.format.word[0];
        EXPECT_EQ(d.width, c.width) << c.format.word[0];
    }
    uint32_t width = 3;
    EXPECT_EQ(cobjp_lcm_of_block_and_byte_size(0, &width), 0u); // a format without bits ends at once
}

// Every plane-descriptor entry of the three encodings, as clump and bits of planes 1 and 2.
TEST(LayoutGeometryTest, FurtherPlanesTakeThePlaneDescriptors)
{
    // A plane that the format lacks is expected as 0x0x0 with 0 bits. Chroma samples that share a
    // plane share the clump: at 4:2:0 with 8-bit samples, a 2x2 clump has 16 bits in one plane, or
    // 8 bits in each of two planes.
    struct Case {
        // The code has meaning just together with its encoding, so a row needs both. Encoding 2
        // uses the named formats, while encodings 1 and 0 list plain numbers.
        uint32_t encoding, code;
        cobj_dimensions plane1;
        uint32_t bits1;
        cobj_dimensions plane2;
        uint32_t bits2;
    } cases[] = {
        {2, GPU_FORMAT_Y8_U8V8_422, {2, 1, 1}, 16, {0, 0, 0}, 0},
        {2, GPU_FORMAT_Y8_U8_V8_422, {2, 1, 1}, 8, {2, 1, 1}, 8},
        {2, GPU_FORMAT_Y8_U8V8_420, {2, 2, 1}, 16, {0, 0, 0}, 0},
        {2, GPU_FORMAT_Y8_U8_V8_420, {2, 2, 1}, 8, {2, 2, 1}, 8},
        {2, GPU_FORMAT_Y10_U10V10_422, {4, 1, 1}, 40, {0, 0, 0}, 0},
        {2, GPU_FORMAT_Y10_U10V10_420, {4, 2, 1}, 40, {0, 0, 0}, 0},
        {2, GPU_FORMAT_Y10X6_U10X6V10X6_422, {2, 1, 1}, 32, {0, 0, 0}, 0},
        {2, GPU_FORMAT_Y16_U16V16_422, {2, 1, 1}, 32, {0, 0, 0}, 0},
        {2, GPU_FORMAT_Y10X6_U10X6V10X6_420, {2, 2, 1}, 32, {0, 0, 0}, 0},
        {2, GPU_FORMAT_Y16_U16V16_420, {2, 2, 1}, 32, {2, 2, 1}, 16},
        {1, 36, {2, 1, 1}, 16, {0, 0, 0}, 0},
        {1, 37, {2, 1, 1}, 8, {2, 1, 1}, 8},
        {1, 38, {2, 2, 1}, 16, {0, 0, 0}, 0},
        {1, 39, {2, 2, 1}, 8, {2, 2, 1}, 8},
        {1, 52, {2, 1, 1}, 32, {0, 0, 0}, 0},
        {1, 53, {2, 1, 1}, 16, {2, 1, 1}, 16},
        {1, 54, {2, 2, 1}, 32, {0, 0, 0}, 0},
        {1, 55, {2, 2, 1}, 16, {2, 2, 1}, 16},
        {0, 38, {2, 2, 1}, 16, {0, 0, 0}, 0},
        {0, 39, {2, 2, 1}, 8, {2, 2, 1}, 8},
        {0, 46, {2, 2, 1}, 16, {0, 0, 0}, 0},
        {0, 47, {2, 2, 1}, 8, {2, 2, 1}, 8},
        {0, 48, {2, 1, 1}, 16, {0, 0, 0}, 0},
        {0, 49, {2, 1, 1}, 8, {2, 1, 1}, 8},
        {0, 50, {2, 1, 1}, 16, {0, 0, 0}, 0},
        {0, 51, {2, 1, 1}, 8, {2, 1, 1}, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " code " << c.code);
        cobj_surface_format f = Format(c.code, GPU_TEXEL_ORDERING_LINEAR, 0, 0, c.encoding);
        cobj_dimensions d;
        cobj_surface_format_get_clump_dimensions(&f, 1, &d);
        EXPECT_EQ(Dims(d), Dims(c.plane1));
        EXPECT_EQ(cobj_surface_format_get_bits_per_clump(&f, 1), c.bits1);
        // The variable still holds the dimensions of plane 1 here. For a missing second plane the
        // call must therefore write zeros; leaving the output alone would fail the comparison.
        cobj_surface_format_get_clump_dimensions(&f, 2, &d);
        EXPECT_EQ(Dims(d), Dims(c.plane2));
        EXPECT_EQ(cobj_surface_format_get_bits_per_clump(&f, 2), c.bits2);
    }
}

TEST(LayoutGeometryTest, AllocationPaddingList)
{
    // Padding depends on more than the code. GPU_FORMAT_Y10_U10V10_420 expects 12 bytes when
    // linear in the current encoding, but 0 both with ZFBC ordering and in the second legacy
    // encoding.
    struct Case {
        cobj_surface_format format;
        uint32_t bytes;
    } cases[] = {
        {Linear(GPU_FORMAT_Y10U10Y10V10), 8},
        {Linear(GPU_FORMAT_V10Y10U10Y10), 8},
        {Linear(GPU_FORMAT_Y10_U10V10_422), 6},
        {Linear(GPU_FORMAT_Y10_U10V10_420), 12},
        {Linear(GPU_FORMAT_Y8_U8V8_420), 0},
        {Linear(kRgba8), 0},
        {Zfbc(GPU_FORMAT_Y10_U10V10_420), 0},
        {Format(GPU_FORMAT_Y10_U10V10_420, GPU_TEXEL_ORDERING_LINEAR, 0, 0, COBJ_FORMAT_ENCODING_LEGACY_V2), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cobj_surface_format_get_alloc_padding(&c.format), c.bytes) << std::hex << c.format.word[0];
}

TEST(LayoutGeometryTest, AlignmentKinds)
{
    struct Case {
        const char *name;
        cobj_surface_format format;
        uint32_t plane;
        // Indexed by the kind argument, each entry being the logarithm of a byte alignment. For
        // 32-bit rgba8 they mean 64 bytes, the 4-byte pixel and the 1-byte component. The 24-bit
        // rgb8 has no power-of-two pixel size, so kind 1 drops to its component. Block-compressed
        // ETC2 uses its 8-byte block for kinds 1 and 2 alike.
        uint32_t kinds[3];
    } cases[] = {
        {"rgba8", Linear(kRgba8), 0, {6, 2, 0}},            // 32 bits; 8-bit components
        {"rgb8", Linear(GPU_FORMAT_R8G8B8_UNORM), 0, {6, 0, 0}}, // 24 bits: components of 8 bits
        {"rgba16", Linear(kRgba16), 0, {6, 3, 1}},
        {"raw10", Linear(GPU_FORMAT_RAW10), 0, {0, 0, 0}},
        {"etc2", Linear(GPU_FORMAT_ETC2), 0, {6, 3, 3}},
        {"nv12 luma", Linear(GPU_FORMAT_Y8_U8V8_420), 0, {4, 0, 0}},
        {"nv12 chroma", Linear(GPU_FORMAT_Y8_U8V8_420), 1, {4, 1, 1}}, // 16-bit clumps
        {"zfbc header", Zfbc(kRgba8), 0, {4, 4, 4}},
        {"zfbc body", Zfbc(kRgba8), 1, {0, 0, 0}},
        // Legacy generic: size code 3 with four components; FP16 (code 207) as size 4 with two.
        {"legacy rgba8", Format(187, GPU_TEXEL_ORDERING_LINEAR, 0, 0, 0), 0, {6, 2, 0}},
        {"legacy rg16f", Format(207, GPU_TEXEL_ORDERING_LINEAR, 0, 0, 0), 0, {6, 2, 1}},
        {"legacy rgba4", Format(2 | 3 << 3 | 5 << 5, GPU_TEXEL_ORDERING_LINEAR, 0, 0, 0), 0, {6, 1, 1}},
    };
    for (const Case &c : cases)
        for (uint32_t kind = 0; kind < 3; ++kind)
            EXPECT_EQ(cobj_surface_format_get_alignment_log2(&c.format, c.plane, kind), c.kinds[kind])
                << c.name << " kind " << kind;
}

// The usage bits select which alignments apply to a plane. With no usage, or with the page bit
// alone, both sets are expected to be 0, which means an alignment of one byte.
TEST(LayoutGeometryTest, PlaneAlignmentsByUsage)
{
    constexpr uint32_t kReadback = COBJ_SURFACE_USAGE_CPU_READBACK, kKind2 = COBJ_SURFACE_USAGE_ALIGN_KIND2,
                       kChunked = COBJ_SURFACE_USAGE_CHUNKED, kRow64 = COBJ_SURFACE_USAGE_ROW_ALIGN_64,
                       kHeaderRows = COBJ_SURFACE_USAGE_ZFBC_HEADER_ROWS;
    struct Case {
        const char *name;
        cobj_surface_format format;
        uint32_t plane, usage;
        // Two alignment sets, each holding the logarithm for the base offset and then the one for
        // the row stride. Under kind 2 the first set is {6, 0}: the base goes to 64 bytes while
        // rows stay free. For chunked rgba8 the first set asks for the 4-byte pixel and the second
        // for 64 bytes.
        uint8_t first[2], second[2];
    } cases[] = {
        {"no usage", Linear(kRgba8), 0, kNoUsage, {0, 0}, {0, 0}},
        {"page bit alone", Linear(kRgba8), 0, COBJ_SURFACE_USAGE_PAGE_ALIGNED, {0, 0}, {0, 0}},
        {"readback", Linear(kRgba8), 0, kReadback, {6, 6}, {6, 6}},
        {"chunked", Linear(kRgba8), 0, kChunked, {2, 2}, {6, 6}},
        {"row 64", Linear(kRgba8), 0, kRow64, {6, 6}, {6, 6}},
        {"kind 2", Linear(kRgba8), 0, kKind2, {6, 0}, {6, 6}},
        {"etc2 chunked", Linear(GPU_FORMAT_ETC2), 0, kChunked, {3, 3}, {6, 6}},
        {"astc readback", Linear(GPU_FORMAT_ASTC_2D_LDR), 0, kReadback, {6, 6}, {6, 6}},
        {"raw10 readback", Linear(GPU_FORMAT_RAW10), 0, kReadback, {0, 0}, {6, 6}},
        {"zfbc header rows", Zfbc(kRgba8), 0, kHeaderRows, {6, 6}, {6, 6}},
        {"zfbc header chunked", Zfbc(kRgba8), 0, kChunked, {4, 4}, {6, 4}},
        {"zfbc header readback", Zfbc(kRgba8), 0, kReadback, {6, 4}, {6, 4}},
        {"zfbc body", Zfbc(kRgba8), 1, kChunked, {6, 0}, {6, 0}},
        {"zfbc tiled body", Zfbc(kRgba8, false, true), 1, kHeaderRows, {12, 0}, {12, 0}},
        {"zfbc body no usage", Zfbc(kRgba8), 1, kNoUsage, {0, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        // The largest expected value is 12, so 99 exposes an entry that the function left
        // unwritten, even in the rows that expect zeros.
        uint8_t first[2] = {99, 99}, second[2] = {99, 99};
        cobj_surface_plane_get_alignments(&c.format, c.plane, c.usage, first, second);
        EXPECT_EQ(first[0], c.first[0]) << c.name;
        EXPECT_EQ(first[1], c.first[1]) << c.name;
        EXPECT_EQ(second[0], c.second[0]) << c.name;
        EXPECT_EQ(second[1], c.second[1]) << c.name;
    }
}

TEST(LayoutGeometryTest, FormatInfoGranularityReadChunkAndPadding)
{
    struct Case {
        const char *name;
        cobj_surface_format format;
        uint32_t plane, usage;
        // Granularities and read chunks are in pixels, padding is in bytes. Chunked use brings the
        // granularity up to a whole clump, 4x4 for ETC2 and 4x2 for the 10-bit chroma plane. For
        // wide ZFBC header rows, 64 bytes hold four headers of 32 pixels, hence 128, while the
        // column granularity stays 16.
        uint32_t row_granularity, column_granularity, read_w, read_h, padding;
    } cases[] = {
        {"plain", Linear(kRgba8), 0, kNoUsage, 1, 1, 1, 1, 0},
        {"etc2 chunked", Linear(GPU_FORMAT_ETC2), 0, COBJ_SURFACE_USAGE_CHUNKED, 4, 4, 1, 1, 0},
        {"rgba8 readback", Linear(kRgba8), 0, COBJ_SURFACE_USAGE_CPU_READBACK, 1, 1, 16, 1, 0},
        {"y210 readback", Linear(GPU_FORMAT_Y10U10Y10V10), 0, COBJ_SURFACE_USAGE_CPU_READBACK, 1, 1, 16, 1, 8},
        {"p010 chunked readback", Linear(GPU_FORMAT_Y10_U10V10_420), 1,
         COBJ_SURFACE_USAGE_CPU_READBACK | COBJ_SURFACE_USAGE_CHUNKED, 4, 2, 16, 4, 12},
        {"astc ldr readback", Linear(GPU_FORMAT_ASTC_2D_LDR), 0, COBJ_SURFACE_USAGE_CPU_READBACK, 1, 1, 4, 4,
         0},
        {"astc ldr srgb readback", Format(GPU_FORMAT_ASTC_2D_LDR, GPU_TEXEL_ORDERING_LINEAR, COBJ_FORMAT_W0_SRGB), 0,
         COBJ_SURFACE_USAGE_CPU_READBACK, 1, 1, 8, 4, 0},
        // Headers of 16 bytes per 16 pixels under a 64-byte row alignment: rows of 64 pixels.
        {"zfbc header rows", Zfbc(kRgba8), 1, COBJ_SURFACE_USAGE_ZFBC_HEADER_ROWS, 64, 16, 1, 1, 0},
        {"zfbc wide header rows", Zfbc(kRgba8, true), 0, COBJ_SURFACE_USAGE_ZFBC_HEADER_ROWS, 128, 16, 1, 1, 0},
        {"zfbc", Zfbc(kRgba8), 0, kNoUsage, 1, 16, 1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cobj_surface_format_info info;
        // Usage comes before plane here, but plane comes before usage in
        // cobj_surface_plane_get_alignments below. Both are plain integers, so swapping them would
        // compile without complaint.
        cobj_surface_format_info_init(&info, &c.format, c.usage, c.plane);
        EXPECT_EQ(info.row_granularity, c.row_granularity);
        EXPECT_EQ(info.column_granularity, c.column_granularity);
        EXPECT_EQ(info.read_chunk_width, c.read_w);
        EXPECT_EQ(info.read_chunk_height, c.read_h);
        EXPECT_EQ(info.alloc_padding, c.padding);
        uint8_t first[2], second[2];
        // The info must carry the same alignments as the direct query: its alignments field
        // matches the first set and its min_alignments field the second. One entry of each is
        // sampled.
        cobj_surface_plane_get_alignments(&c.format, c.plane, c.usage, first, second);
        EXPECT_EQ(info.alignments[0], first[0]);
        EXPECT_EQ(info.min_alignments[1], second[1]);
    }
}

TEST(LayoutGeometryTest, ViewOffsetValidity)
{
    // The names describe the offsets: some moves by 2 across, off by 1 down, and zero not at all.
    const cobj_dimensions zero = {0, 0, 0}, some = {2, 0, 0}, off = {0, 1, 0};
    const cobj_surface_format linear = Linear(kRgba8), zfbc = Zfbc(kRgba8);
    EXPECT_TRUE(cobj_surface_format_view_offset_is_valid(&linear, 0, &some, &zero));
    // For the linear format the first offset may be set, but the second must stay zero.
    EXPECT_FALSE(cobj_surface_format_view_offset_is_valid(&linear, 0, &some, &off));
    // The ZFBC header plane reverses the linear rule: the second offset may be set, while a
    // nonzero first one is refused.
    EXPECT_TRUE(cobj_surface_format_view_offset_is_valid(&zfbc, 0, &zero, &off));
    EXPECT_FALSE(cobj_surface_format_view_offset_is_valid(&zfbc, 0, &some, &zero));
    // The body plane accepts both offsets at once, so validity depends on the plane as well as on
    // the ordering.
    EXPECT_TRUE(cobj_surface_format_view_offset_is_valid(&zfbc, 1, &some, &off));
}

// Strides are rounded up first, then origin and size follow from them. The last row counts with
// its own bytes instead of a full stride: two rows of 10 pixels at stride 48 take 48 + 40 = 88
// bytes. A negative stride places the origin above the lowest byte.
TEST(LayoutStridesTest, RoundingOriginAndSize)
{
    struct Case {
        const char *name;
        cobj_surface_format format;
        // Picks which of the two alignment sets applies. Chunked rgba8 with set 1 rounds a 40-byte
        // row to 64; set 0 asks just for 4 bytes and would leave it at 40.
        uint32_t plane, usage, alignment_set;
        // In pixels; partly filled blocks count in full. The 20x20 surface with 16x16 blocks of
        // 128 bytes takes two blocks each way, so a row of blocks is 256 bytes and the size is
        // 512.
        cobj_dimensions dims;
        // Strides in bytes as the caller proposes them; 0 leaves the choice to the function. Too
        // short a value grows, such as 8 to 40 for ten 4-byte pixels, and a negative one keeps its
        // sign while its magnitude is rounded.
        int32_t row_in, slice_in;
        // A stride that isn't needed keeps its 0: the row stride when there is a single row, the
        // slice stride when there is a single slice.
        int32_t row, slice;
        // For the negative slice, rows are 16 bytes and a slice of two rows spans 32. Two steps of
        // 40 put the origin at 80, and the size is 80 + 32 = 112.
        uint64_t size, origin;
        // Result flags as numbers: 1 for a changed row stride, 2 for a changed slice stride and 4
        // for a raised size. The volume changes all three, hence 7; strides that were already
        // sufficient give just 4.
        uint32_t bits;
    } cases[] = {
        {"single row keeps 0", Linear(kRgba8), 0, kNoUsage, 0, {100, 1, 1}, 0, 0, 0, 0, 400, 0, 4},
        {"single slice keeps 0", Linear(kRgba8), 0, kNoUsage, 0, {100, 2, 1}, 0, 0, 400, 0, 800, 0, 5},
        {"given strides stay", Linear(kRgba8), 0, kNoUsage, 0, {10, 2, 1}, 48, 200, 48, 200, 88, 0, 4},
        {"short stride grows", Linear(kRgba8), 0, kNoUsage, 0, {10, 2, 1}, 8, 0, 40, 0, 80, 0, 5},
        {"volume", Linear(kRgba8), 0, kNoUsage, 0, {4, 4, 3}, 0, 0, 16, 64, 192, 0, 7},
        {"readback rows of 64", Linear(kRgba8), 0, COBJ_SURFACE_USAGE_CPU_READBACK, 0, {10, 4, 1}, 0, 0, 64, 0,
         256, 0, 5},
        // 4 rows of -100 bytes: the origin lies 300 bytes above the lowest byte.
        {"negative row", Linear(kRgba8), 0, kNoUsage, 0, {10, 4, 1}, -100, 0, -100, 0, 340, 300, 4},
        // Kind 2 aligns the base to 64 bytes: 300 rounds to 320.
        {"negative row aligned", Linear(kRgba8), 0, COBJ_SURFACE_USAGE_ALIGN_KIND2, 0, {10, 4, 1}, -100, 0, -100,
         0, 360, 320, 4},
        // Read-back reads 16-pixel chunks and aligns rows to 64 bytes: -128 per row, 64 bytes per read row.
        {"negative row readback", Linear(kRgba8), 0, COBJ_SURFACE_USAGE_CPU_READBACK, 0, {10, 4, 1}, -100, 0, -128,
         0, 448, 384, 5},
        {"negative slice", Linear(kRgba8), 0, kNoUsage, 0, {4, 2, 3}, 0, -40, 16, -40, 112, 80, 5},
        // 40 bits per 2 pixels: rows of 40 bytes aligned to 64, then 8 bytes of padding.
        {"padding", Linear(GPU_FORMAT_Y10U10Y10V10), 0, COBJ_SURFACE_USAGE_CPU_READBACK, 0, {16, 2, 1}, 0, 0, 64, 0,
         112, 0, 5},
        {"second set", Linear(kRgba8), 0, COBJ_SURFACE_USAGE_CHUNKED, 1, {10, 2, 1}, 0, 0, 64, 0, 104, 0, 5},
        {"etc2 u-interleaved", Format(GPU_FORMAT_ETC2, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED), 0, kNoUsage, 0,
         {20, 20, 1}, 0, 0, 256, 0, 512, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cobj_surface_format_info info;
        cobj_surface_format_info_init(&info, &c.format, c.usage, c.plane);
        // The strides are both input and output, so each case works on copies and the table stays
        // constant.
        int32_t row = c.row_in, slice = c.slice_in;
        // The size is raised from its old value, so starting at 0 lets each case report its own
        // full size. The origin is a pure output, and 99 proves that it is written even where 0 is
        // expected.
        uint64_t size = 0, origin = 99;
        uint32_t bits =
            cobj_surface_format_info_round_up_strides(&info, &c.dims, c.alignment_set, &row, &slice, &size, &origin);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(slice, c.slice);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(origin, c.origin);
        EXPECT_EQ(bits, c.bits);
    }
}

// The size argument acts as a running maximum, which lets one variable gather the largest need
// over several calls. A layout that can't be represented must leave it and the other outputs as
// they were.
TEST(LayoutStridesTest, RunningMaximumAndRefusedLayouts)
{
    const cobj_surface_format f = Linear(kRgba8);
    cobj_surface_format_info info;
    cobj_surface_format_info_init(&info, &f, kNoUsage, 0);
    const cobj_dimensions dims = {16, 16, 1};
    // The surface needs 16 rows of 64 bytes, which is 1024. A maximum of 5000 already covers that,
    // so it stays and the size flag isn't set.
    uint64_t max_size = 5000;
    // Null strides count as 0, so the changed row is still reported although there is nowhere to
    // store it. The origin may be null too.
    EXPECT_EQ(cobj_surface_format_info_round_up_strides(&info, &dims, 0, nullptr, nullptr, &max_size, nullptr),
              COBJ_STRIDES_ROW_CHANGED);
    EXPECT_EQ(max_size, 5000u);
    // Now the maximum lies below the 1024 bytes needed, so it is raised and the size flag joins
    // the row flag.
    max_size = 1000;
    EXPECT_EQ(cobj_surface_format_info_round_up_strides(&info, &dims, 0, nullptr, nullptr, &max_size, nullptr),
              COBJ_STRIDES_ROW_CHANGED | COBJ_STRIDES_SIZE_RAISED);
    EXPECT_EQ(max_size, 1024u);

    // Rows or slices beyond 31 bits are refused and leave the outputs alone.
    const cobj_dimensions wide = {0x20000000u, 2, 1}, deep = {0x4000, 0x8000, 2},
                          huge = {0xffffffffu, 0xffffffffu, 0xffffffffu};
    // The first two miss by a single byte: 0x20000000 pixels of 4 bytes make a row of 0x80000000,
    // and rows of 0x10000 bytes times 0x8000 rows give a slice of the same length, one above the
    // largest int32_t. The third has products that exceed even 64 bits, so a wrapped result must
    // not pass as a small valid one.
    for (const cobj_dimensions &d : {wide, deep, huge}) {
        int32_t row = 0, slice = 0;
        // Nonzero start values make a stray write of 0 visible as well as a computed size.
        uint64_t size = 7, origin = 7;
        // The overflow flag must come back alone, without flags for strides or sizes that were
        // worked out before the layout was refused.
        EXPECT_EQ(cobj_surface_format_info_round_up_strides(&info, &d, 0, &row, &slice, &size, &origin),
                  (uint32_t)COBJ_STRIDES_OVERFLOW)
            << Dims(d);
        EXPECT_EQ(row, 0);
        EXPECT_EQ(slice, 0);
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(origin, 7u);
    }
}

} // namespace
