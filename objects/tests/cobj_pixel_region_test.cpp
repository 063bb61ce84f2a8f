// Region reads, writes and copies on surfaces of the device model: statuses and what they leave alone, partial
// writes against a reference image, read-before-write, widening at the surface edge and the converter's stages.
#include <string.h>

#include <random>
#include <vector>

#include "cobj_fixture.h"
#include "cobj_pixel_test_support.h"
#include "cobj_surface.h"
#include "cobjp_pixel.h"

namespace {

using pixel_test::Blocked;
using pixel_test::Format;
using pixel_test::Image;

constexpr uint32_t kClass = 0xf | CMEM_FLAG_SAME_VA;
constexpr uint32_t kMappedClass = 0xf; // mapped for the CPU on demand
constexpr uint32_t kCachedClass = 0xf | CMEM_FLAG_CPU_CACHED | CMEM_FLAG_SAME_VA;
constexpr uint32_t kRgba8 = GPU_FORMAT_R8G8B8A8_UNORM;

cobj_region Region(cobj_surface_instance *instance, uint32_t x, uint32_t y, uint32_t z, uint32_t w, uint32_t h,
                   uint32_t d = 1)
{
    return {instance, {{x, y, z}, {w, h, d}}};
}

class RegionTest : public ObjectContextTest {
protected:
    void TearDown() override
    {
        for (cobj_surface_template *tmpl : templates_)
            cobj_template_release(&tmpl->base);
        ObjectContextTest::TearDown();
    }

    cobj_surface_instance *New(uint32_t width, uint32_t height, uint32_t depth, cobj_surface_format format,
                               uint32_t heap_class = kClass, uint32_t usage = 0)
    {
        cobj_surface_template *tmpl =
            cobj_surface_template_new(ctx_, heap_class, width, height, depth, &format, usage);
        EXPECT_NE(tmpl, nullptr);
        if (!tmpl)
            return nullptr;
        templates_.push_back(tmpl);
        return reinterpret_cast<cobj_surface_instance *>(tmpl->base.instance);
    }

    std::vector<cobj_surface_template *> templates_;
};

// A linear, tightly packed image of 1-pixel clumps in host memory, with the pixel (x, y, z) at a known place.
struct Packed {
    Packed(cobj_surface_format f, uint32_t w, uint32_t h, uint32_t d = 1)
        : width(w), height(h), bpp(cobj_surface_format_get_bits_per_clump(&f, 0) / 8), bytes(size_t(w) * h * d * bpp)
    {
        array = {bytes.data(), int32_t(bpp * 8), int32_t(w * bpp * 8), int32_t(w * h * bpp), f};
    }
    uint8_t *At(uint32_t x, uint32_t y, uint32_t z) { return &bytes[((size_t(z) * height + y) * width + x) * bpp]; }

    uint32_t width, height, bpp;
    std::vector<uint8_t> bytes;
    cobj_pixel_array array;
};

// Every status comes before a byte of the caller's memory changes; origins and sizes are checked without wrapping
// 32 bits.
TEST_F(RegionTest, RefusalsLeaveTheCallersMemoryAlone)
{
    cobj_surface_instance *rgba = New(20, 10, 2, Blocked(kRgba8));
    cobj_surface_instance *nv12 = New(16, 16, 1, Format(GPU_FORMAT_Y8_U8V8_420));
    cobj_surface_instance *srgb = New(8, 8, 1, Format(kRgba8, GPU_TEXEL_ORDERING_LINEAR,
                                                      GPU_RGB_COMPONENT_ORDER_RGBA, COBJ_FORMAT_W0_SRGB));
    cobj_surface_instance *etc2 = New(8, 8, 1, Format(GPU_FORMAT_ETC2));
    ASSERT_TRUE(rgba && nv12 && srgb && etc2);
    struct Case {
        const char *name;
        cobj_region region;
        cobj_surface_format format; // of the caller's array
        drv_status status;
    } cases[] = {
        {"x beyond", Region(rgba, 19, 0, 0, 2, 1), Format(kRgba8), COBJ_PIXEL_STATUS_OUTSIDE},
        {"y beyond", Region(rgba, 0, 9, 0, 1, 2), Format(kRgba8), COBJ_PIXEL_STATUS_OUTSIDE},
        {"z beyond", Region(rgba, 0, 0, 2, 1, 1), Format(kRgba8), COBJ_PIXEL_STATUS_OUTSIDE},
        {"origin wraps", Region(rgba, UINT32_MAX, 0, 0, 2, 1), Format(kRgba8), COBJ_PIXEL_STATUS_OUTSIDE},
        {"size wraps", Region(rgba, 1, 0, 0, UINT32_MAX, 1), Format(kRgba8), COBJ_PIXEL_STATUS_OUTSIDE},
        {"empty but outside", Region(rgba, 21, 0, 0, 0, 1), Format(kRgba8), COBJ_PIXEL_STATUS_OUTSIDE},
        {"two planes", Region(nv12, 0, 0, 0, 4, 4), Format(GPU_FORMAT_R8_UNORM), COBJ_PIXEL_STATUS_MULTIPLE_PLANES},
        {"srgb", Region(srgb, 0, 0, 0, 4, 4), Format(kRgba8), COBJ_PIXEL_STATUS_SRGB_DIFFERS},
        {"compressed to another format", Region(etc2, 0, 0, 0, 4, 4), Format(kRgba8),
         COBJ_PIXEL_STATUS_NOT_WHOLE_CLUMPS},
        {"compressed, part of a clump", Region(etc2, 0, 0, 0, 2, 4), Format(GPU_FORMAT_ETC2),
         COBJ_PIXEL_STATUS_NOT_WHOLE_CLUMPS},
        {"unsupported pair", Region(rgba, 0, 0, 0, 4, 4), Format(GPU_FORMAT_R8G8B8A8_UINT), DRV_STATUS_FAILED},
        // An empty region touches nothing, but the formats still answer.
        {"empty", Region(rgba, 20, 0, 0, 0, 1), Format(kRgba8), DRV_STATUS_OK},
        {"empty srgb", Region(srgb, 0, 0, 0, 4, 0), Format(kRgba8), COBJ_PIXEL_STATUS_SRGB_DIFFERS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.format, 8, 8);
        memset(image.bytes.data(), 0xa5, image.bytes.size());
        const std::vector<uint8_t> before = image.bytes;
        EXPECT_EQ(cobj_surface_instance_read_region(&image.array, &c.region), c.status);
        EXPECT_EQ(image.bytes, before);
        if (c.status != DRV_STATUS_OK && c.status != COBJ_PIXEL_STATUS_OUTSIDE)
            continue;
        // The same region written from the caller's array, and copied onto itself, is refused alike.
        EXPECT_EQ(cobj_surface_instance_write_region(&c.region, &image.array), c.status);
        EXPECT_EQ(cobj_surface_instance_copy_region(&c.region, &c.region), c.status);
    }

    // Copies: each region against its own surface first, then the sizes.
    cobj_surface_instance *small = New(4, 4, 1, Format(kRgba8));
    const cobj_region inside = Region(rgba, 0, 0, 0, 4, 4), wider = Region(small, 0, 0, 0, 4, 3);
    EXPECT_EQ(cobj_surface_instance_copy_region(&wider, &inside), COBJ_PIXEL_STATUS_SIZES_DIFFER);
    const cobj_region outside = Region(small, 1, 0, 0, 4, 4);
    EXPECT_EQ(cobj_surface_instance_copy_region(&outside, &inside), COBJ_PIXEL_STATUS_OUTSIDE);
    EXPECT_EQ(cobj_surface_instance_copy_region(&inside, &outside), COBJ_PIXEL_STATUS_OUTSIDE);
}

// An editor that cannot be mapped gives 1; a copy of different sizes and an empty region open none.
TEST_F(RegionTest, EditorFailuresGiveOneAndRefusedCopiesOpenNoEditor)
{
    cobj_surface_instance *a = New(16, 16, 1, Format(kRgba8), kMappedClass);
    cobj_surface_instance *b = New(16, 16, 1, Format(kRgba8), kMappedClass);
    ASSERT_TRUE(a && b);
    Image image(Format(kRgba8), 16, 16);
    const cobj_region whole = Region(a, 0, 0, 0, 16, 16), part = Region(b, 0, 0, 0, 8, 8);

    plat_model_fail_region_mappings(1);
    EXPECT_EQ(cobj_surface_instance_copy_region(&part, &whole), COBJ_PIXEL_STATUS_SIZES_DIFFER);
    const cobj_region empty = Region(a, 0, 0, 0, 0, 0);
    EXPECT_EQ(cobj_surface_instance_read_region(&image.array, &empty), DRV_STATUS_OK);
    // The failure is still pending: nothing above mapped.
    EXPECT_EQ(cobj_surface_instance_read_region(&image.array, &whole), DRV_STATUS_FAILED);
    EXPECT_EQ(cobj_surface_instance_read_region(&image.array, &whole), DRV_STATUS_OK);

    // A heap maps its memory once for every allocation in it: the failures below go to contexts whose heaps have
    // not mapped yet. The copy's source lies on a heap mapped from the start, so its destination is the one that
    // fails.
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "write");
        cctx_context *ctx = cctx_new();
        ASSERT_NE(ctx, nullptr);
        const cobj_surface_format format = Format(kRgba8);
        cobj_surface_template *source = cobj_surface_template_new(ctx, kClass, 16, 16, 1, &format, 0);
        cobj_surface_template *target = cobj_surface_template_new(ctx, kMappedClass, 16, 16, 1, &format, 0);
        ASSERT_TRUE(source && target);
        const cobj_region from = Region(reinterpret_cast<cobj_surface_instance *>(source->base.instance), 0, 0, 0,
                                        16, 16);
        const cobj_region to = Region(reinterpret_cast<cobj_surface_instance *>(target->base.instance), 0, 0, 0,
                                      16, 16);
        for (drv_status expected : {DRV_STATUS_FAILED, DRV_STATUS_OK}) {
            plat_model_fail_region_mappings(expected == DRV_STATUS_OK ? 0 : 1);
            EXPECT_EQ(copy ? cobj_surface_instance_copy_region(&to, &from)
                           : cobj_surface_instance_write_region(&to, &image.array),
                      expected);
        }
        cobj_template_release(&source->base);
        cobj_template_release(&target->base);
        cctx_release(ctx);
    }
}

// Rows whose stride in bits does not fit a pixel array give 10; single rows of the same surface still transfer.
TEST_F(RegionTest, RowsBeyondThePixelArraysReachGiveTen)
{
    cmem_heap *heap;
    ASSERT_EQ(cobjp_allocators_get_heap(&heap, ctx_, kClass), DRV_STATUS_OK);
    const int32_t stride = 0x10000000;
    cobj_surface_plane plane = {};
    ASSERT_EQ(cmem_heap_alloc(heap, &plane.allocation, (uint64_t)stride + 4096, 12), 0);
    plane.size = (uint64_t)stride + 4096;
    plane.row_stride = stride;
    cobj_surface_external external = {Format(GPU_FORMAT_R8_UNORM), 0, false, &plane, nullptr, nullptr, nullptr};
    cobj_surface_template *tmpl = cobj_surface_template_new_external(ctx_, 16, 2, 1, &external);
    ASSERT_NE(tmpl, nullptr);
    cobj_surface_instance *instance = reinterpret_cast<cobj_surface_instance *>(tmpl->base.instance);
    Image image(Format(GPU_FORMAT_R8_UNORM), 16, 2);
    const cobj_region two_rows = Region(instance, 0, 0, 0, 16, 2), second_row = Region(instance, 0, 1, 0, 16, 1);
    EXPECT_EQ(cobj_surface_instance_read_region(&image.array, &two_rows), COBJ_PIXEL_STATUS_NOT_ADDRESSABLE);
    EXPECT_EQ(cobj_surface_instance_write_region(&two_rows, &image.array), COBJ_PIXEL_STATUS_NOT_ADDRESSABLE);
    EXPECT_EQ(cobj_surface_instance_copy_region(&second_row, &two_rows), COBJ_PIXEL_STATUS_SIZES_DIFFER);
    std::mt19937 rng(7);
    image.Fill(rng);
    EXPECT_EQ(cobj_surface_instance_write_region(&second_row, &image.array), DRV_STATUS_OK);
    EXPECT_EQ(memcmp(reinterpret_cast<uint8_t *>(plane.allocation.gpu_va) + stride, image.bytes.data(), 16), 0);
    cobj_template_release(&tmpl->base);
    cmem_heap_free(&plane.allocation);
}

// Random regions written into surfaces of both orderings land where a plain reference image puts them, keep every
// other pixel of their blocks, and read back; reads of random regions agree with the reference.
TEST_F(RegionTest, WritesAndReadsAgreeWithAReferenceImage)
{
    struct Case {
        const char *name;
        uint32_t code;
        uint32_t ordering;
        cobj_dimensions size;
    } cases[] = {
        {"rgba8 linear", kRgba8, GPU_TEXEL_ORDERING_LINEAR, {37, 21, 2}},
        {"rgba8 blocks", kRgba8, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED, {37, 21, 2}},
        {"r8 blocks", GPU_FORMAT_R8_UNORM, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED, {40, 33, 1}},
        {"rgb8 blocks", GPU_FORMAT_R8G8B8_UNORM, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED, {19, 35, 1}},
        {"rgba16 blocks", GPU_FORMAT_R16G16B16A16_UNORM, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED, {33, 17, 3}},
    };
    std::mt19937 rng(1234);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const cobj_dimensions &n = c.size;
        cobj_surface_instance *surface = New(n.width, n.height, n.depth, Format(c.code, c.ordering));
        ASSERT_NE(surface, nullptr);
        Packed reference(Format(c.code), n.width, n.height, n.depth);
        for (uint8_t &b : reference.bytes)
            b = uint8_t(rng());
        const cobj_region whole = Region(surface, 0, 0, 0, n.width, n.height, n.depth);
        ASSERT_EQ(cobj_surface_instance_write_region(&whole, &reference.array), DRV_STATUS_OK);

        for (int round = 0; round < 40; ++round) {
            const uint32_t x = rng() % n.width, y = rng() % n.height, z = rng() % n.depth;
            const uint32_t w = 1 + rng() % (n.width - x), h = 1 + rng() % (n.height - y), d = 1 + rng() % (n.depth - z);
            Packed data(Format(c.code), w, h, d);
            for (uint8_t &b : data.bytes)
                b = uint8_t(rng());
            const cobj_region area = Region(surface, x, y, z, w, h, d);
            if (round % 2 == 0) {
                ASSERT_EQ(cobj_surface_instance_write_region(&area, &data.array), DRV_STATUS_OK);
                for (uint32_t k = 0; k < d; ++k)
                    for (uint32_t j = 0; j < h; ++j)
                        memcpy(reference.At(x, y + j, z + k), data.At(0, j, k), size_t(w) * data.bpp);
            } else {
                ASSERT_EQ(cobj_surface_instance_read_region(&data.array, &area), DRV_STATUS_OK);
                for (uint32_t k = 0; k < d; ++k)
                    for (uint32_t j = 0; j < h; ++j)
                        ASSERT_EQ(memcmp(reference.At(x, y + j, z + k), data.At(0, j, k), size_t(w) * data.bpp), 0)
                            << "round " << round << " row " << j << " slice " << k;
            }
        }
        Packed back(Format(c.code), n.width, n.height, n.depth);
        ASSERT_EQ(cobj_surface_instance_read_region(&back.array, &whole), DRV_STATUS_OK);
        EXPECT_EQ(back.bytes, reference.bytes);
    }
}

// Writes and copies that cover only part of their surface read it first (one sync towards the CPU on a CPU-cached
// heap); whole-surface writes do not.
TEST_F(RegionTest, PartialWritesReadTheSurfaceFirst)
{
    cobj_surface_instance *a = New(64, 64, 1, Format(kRgba8), kCachedClass);
    cobj_surface_instance *b = New(64, 64, 1, Format(kRgba8), kCachedClass);
    ASSERT_TRUE(a && b);
    Packed data(Format(kRgba8), 64, 64);
    struct Case {
        const char *name;
        cobj_region area;
        bool copy;
        uint64_t reads;
    } cases[] = {
        {"whole write", Region(a, 0, 0, 0, 64, 64), false, 0},
        {"partial write", Region(a, 1, 0, 0, 63, 64), false, 1},
        {"whole copy", Region(b, 0, 0, 0, 64, 64), true, 1},      // the source only
        {"partial copy", Region(b, 0, 0, 0, 64, 32), true, 2},    // the source and the destination
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = ModelStats().syncs_to_cpu;
        if (c.copy) {
            const cobj_region source = {a, c.area.area};
            ASSERT_EQ(cobj_surface_instance_copy_region(&c.area, &source), DRV_STATUS_OK);
        } else {
            ASSERT_EQ(cobj_surface_instance_write_region(&c.area, &data.array), DRV_STATUS_OK);
        }
        EXPECT_EQ(ModelStats().syncs_to_cpu - before, c.reads);
    }
}

// A write whose region ends at the surface's edge takes the whole clumps there, so that the last partial clump of
// a surface can be written; a region that does not reach the edge is left as it is.
TEST_F(RegionTest, WritesReachingTheEdgeTakeWholeClumps)
{
    const cobj_surface_format yuyv = Format(GPU_FORMAT_Y8U8Y8V8);
    cobj_surface_instance *surface = New(5, 1, 1, yuyv); // 2x1 clumps: three per row
    ASSERT_NE(surface, nullptr);
    struct Widening {
        uint32_t x, width, widened;
    } widenings[] = {{1, 4, 5}, {0, 2, 2}, {4, 1, 2}, {2, 3, 4}, {2, 2, 2}, {0, 5, 6}};
    for (const Widening &w : widenings) {
        cobj_pixel_region area = {{w.x, 0, 0}, {w.width, 1, 1}};
        cobjp_region_widen_at_surface_edge(surface, &area);
        EXPECT_EQ(area.size.width, w.widened) << "x " << w.x << " width " << w.width;
        EXPECT_EQ(area.size.height, 1u);
    }

    uint8_t *row = reinterpret_cast<uint8_t *>(surface->planes[0].allocation.gpu_va + surface->planes[0].offset);
    memset(row, 0, 12);
    const uint8_t clump[4] = {1, 2, 3, 4};
    cobj_pixel_array source = {const_cast<uint8_t *>(clump), 32, 0, 0, yuyv};
    // The last clump, half of it inside the surface.
    cobj_region area = Region(surface, 4, 0, 0, 1, 1);
    ASSERT_EQ(cobj_surface_instance_write_region(&area, &source), DRV_STATUS_OK);
    const uint8_t last[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(row, last, 12), 0);
    // Half a clump inside the surface is not widened; no stage takes it (the general conversion does not take
    // clumps of two pixels).
    area = Region(surface, 2, 0, 0, 1, 1);
    EXPECT_EQ(cobj_surface_instance_write_region(&area, &source), DRV_STATUS_FAILED);
    EXPECT_EQ(memcmp(row, last, 12), 0);

    // 4x4 compressed clumps in a 6x6 surface: the 2x2 corner is the corner clump.
    cobj_surface_instance *etc2 = New(6, 6, 1, Format(GPU_FORMAT_ETC2));
    ASSERT_NE(etc2, nullptr);
    uint8_t block[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    cobj_pixel_array blocks = {block, 64, 64, 0, Format(GPU_FORMAT_ETC2)};
    area = Region(etc2, 4, 4, 0, 2, 2);
    ASSERT_EQ(cobj_surface_instance_write_region(&area, &blocks), DRV_STATUS_OK);
    const cobj_surface_plane &p = etc2->planes[0];
    EXPECT_EQ(memcmp(reinterpret_cast<uint8_t *>(p.allocation.gpu_va + p.offset) + p.row_stride + 8, block, 8), 0);
    area = Region(etc2, 0, 0, 0, 2, 2);
    EXPECT_EQ(cobj_surface_instance_write_region(&area, &blocks), COBJ_PIXEL_STATUS_NOT_WHOLE_CLUMPS);
}

// Reads and copies hand their pixels to the converter's stage that fits: the red/blue swap kernel for a surface
// that differs from the caller only in that order, block kernels between orderings, the general conversion
// otherwise.
TEST_F(RegionTest, TransfersUseTheConvertersFittingStage)
{
    const cobj_surface_format bgra = Format(kRgba8, GPU_TEXEL_ORDERING_LINEAR, GPU_RGB_COMPONENT_ORDER_BGRA);
    cobj_surface_instance *swapped = New(24, 9, 1, bgra);
    cobj_surface_instance *blocked = New(40, 20, 1, Blocked(kRgba8));
    cobj_surface_instance *wide = New(24, 9, 1, Format(GPU_FORMAT_R16G16B16A16_UNORM));
    ASSERT_TRUE(swapped && blocked && wide);
    std::mt19937 rng(99);
    Packed pixels(bgra, 24, 9);
    for (uint8_t &b : pixels.bytes)
        b = uint8_t(rng());
    const cobj_region all = Region(swapped, 0, 0, 0, 24, 9);
    ASSERT_EQ(cobj_surface_instance_write_region(&all, &pixels.array), DRV_STATUS_OK);

    struct Case {
        const char *name;
        cobj_region area;
        uint32_t stage;
    } cases[] = {
        {"red/blue swap", Region(swapped, 0, 0, 0, 24, 9), COBJP_CONVERT_STAGE_FAST},
        {"red/blue swap, part", Region(swapped, 3, 2, 0, 17, 5), COBJP_CONVERT_STAGE_FAST},
        {"blocks to linear", Region(blocked, 0, 0, 0, 32, 16), COBJP_CONVERT_STAGE_FAST},
        {"general", Region(wide, 0, 0, 0, 24, 9), COBJP_CONVERT_STAGE_GENERAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Packed out(Format(kRgba8), c.area.area.size.width, c.area.area.size.height);
        uint32_t stage = COBJP_CONVERT_STAGE_NONE;
        ASSERT_EQ(cobjp_surface_instance_read_region_reporting(&out.array, &c.area, &stage), DRV_STATUS_OK);
        EXPECT_EQ(stage, c.stage);
        if (c.area.instance != swapped)
            continue;
        for (uint32_t y = 0; y < c.area.area.size.height; ++y)
            for (uint32_t x = 0; x < c.area.area.size.width; ++x) {
                const uint8_t *s = pixels.At(c.area.area.origin.x + x, c.area.area.origin.y + y, 0);
                const uint8_t *d = out.At(x, y, 0);
                ASSERT_TRUE(d[0] == s[2] && d[1] == s[1] && d[2] == s[0] && d[3] == s[3]) << x << "," << y;
            }
    }
}

// Copies between surfaces of other orderings, formats and origins give what a read of the source and a write of
// the destination give.
TEST_F(RegionTest, CopiesEqualAReadFollowedByAWrite)
{
    cobj_surface_instance *from = New(45, 30, 1, Blocked(kRgba8));
    cobj_surface_instance *to = New(50, 20, 2, Format(kRgba8));
    cobj_surface_instance *deep = New(50, 20, 2, Format(GPU_FORMAT_R16G16B16A16_UNORM));
    ASSERT_TRUE(from && to && deep);
    std::mt19937 rng(5);
    Packed source(Format(kRgba8), 45, 30);
    for (uint8_t &b : source.bytes)
        b = uint8_t(rng());
    const cobj_region all = Region(from, 0, 0, 0, 45, 30);
    ASSERT_EQ(cobj_surface_instance_write_region(&all, &source.array), DRV_STATUS_OK);
    const cobj_region source_area = Region(from, 7, 11, 0, 33, 19);
    for (cobj_surface_instance *target : {to, deep}) {
        const cobj_region target_area = Region(target, 13, 1, 1, 33, 19);
        ASSERT_EQ(cobj_surface_instance_copy_region(&target_area, &source_area), DRV_STATUS_OK);
        // Through the caller's memory instead, into a fresh surface of the target's format.
        cobj_surface_format format;
        cobj_surface_instance_get_format(target, &format);
        cobj_surface_instance *expected = New(50, 20, 2, format);
        ASSERT_NE(expected, nullptr);
        Packed between(Format(kRgba8), 33, 19);
        ASSERT_EQ(cobj_surface_instance_read_region(&between.array, &source_area), DRV_STATUS_OK);
        const cobj_region expected_area = {expected, target_area.area};
        ASSERT_EQ(cobj_surface_instance_write_region(&expected_area, &between.array), DRV_STATUS_OK);

        Packed got(format, 33, 19), want(format, 33, 19);
        ASSERT_EQ(cobj_surface_instance_read_region(&got.array, &target_area), DRV_STATUS_OK);
        ASSERT_EQ(cobj_surface_instance_read_region(&want.array, &expected_area), DRV_STATUS_OK);
        EXPECT_EQ(got.bytes, want.bytes);
        // The first pixel of the copy is the source's pixel (7, 11), widened for 16-bit channels.
        const uint8_t *s = source.At(7, 11, 0);
        if (target == to)
            EXPECT_EQ(memcmp(got.At(0, 0, 0), s, 4), 0);
        else
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(got.At(0, 0, 0)[2 * c] | got.At(0, 0, 0)[2 * c + 1] << 8, s[c] * 257) << c;
    }
}

} // namespace
