// Image templates and read instances on the device model: image and surface descriptors read back through the
// model's GPU view, settings that drop the instance, completeness, and view walks that stay inside the slots.
#include <string.h>

#include <thread>
#include <vector>

#include "cobj_fixture.h"
#include "cobj_image.h"
#include "cobj_layout.h"
#include "cobjp_image.h"
#include "cutils_histogram.h"

namespace {

// Memory class shared by the surfaces that Surface() makes and by the heap from which the external
// ZFBC planes are taken.
constexpr uint32_t kClass = 0xf | CMEM_FLAG_SAME_VA;
constexpr uint32_t kRgba8 = GPU_FORMAT_R8G8B8A8_UNORM;
constexpr uint32_t kPage = COBJ_SURFACE_USAGE_PAGE_ALIGNED;
// Word 2 of a linear image with the identity swizzle: selectors 0-3 and texel ordering 2.
constexpr uint32_t kLinearIdentity = 0 | 1 << 3 | 2 << 6 | 3 << 9 | 2 << 12;

// The extra words are ORed in, so they must not touch the code, ordering or encoding bits. The
// ASTC test passes its block codes this way.
cobj_surface_format Format(uint32_t code, uint32_t ordering, uint32_t word0_extra = 0, uint32_t word1_extra = 0)
{
    return {{code << COBJ_FORMAT_W0_CODE_SHIFT | ordering << COBJ_FORMAT_W0_ORDERING_SHIFT | word0_extra,
             COBJ_FORMAT_ENCODING_CURRENT << COBJ_FORMAT_W1_ENCODING_SHIFT | word1_extra}};
}

cobj_surface_format Linear(uint32_t code)
{
    return Format(code, GPU_TEXEL_ORDERING_LINEAR);
}

// Word 0 of an image descriptor: type 2, the dimension code and format word 0 bits 0-21.
uint32_t TypeAndFormat(uint32_t dimension_code, const cobj_surface_format &format)
{
    // The mask keeps 22 bits, which the shift moves to bits 10-31. Whatever sits higher in format
    // word 0, such as the ASTC block code in bits 28-31, never reaches this word and has to show
    // up elsewhere: in the low address bits of the surface descriptor.
    return 2 | dimension_code << 4 | (format.word[0] & 0x3fffff) << 10;
}

// The expected contents of a 32-byte image descriptor, kept apart from the real struct so that a
// field moved or resized there makes the comparison fail.
struct ImageBytes {
    // size holds width minus one in the low half and height minus one in the high half: 16x16 is
    // 15 | 15 << 16. word2 holds the swizzle selectors, the texel ordering and, from bit 16, the
    // index of the last level.
    uint32_t word0, size, word2;
    // Clamps count in 1/256 of a level, so 1024 is level 4.0. For a multisampled image the first
    // of the two carries a sample code instead: 2 << 13 for four samples.
    uint16_t min_clamp, max_clamp;
    // GPU address of the surface-descriptor array; 0 for a constant image, which has none.
    uint64_t array;
    // The meaning depends on the image: x, y, width - 1 and height - 1 of a crop or of a differing
    // bounding box; depth - 1 in the third value for a volume; layers - 1 in the first for an
    // array.
    uint16_t extent[4];
};

// Lays the fields out at fixed byte offsets, 4 + 4 + 4 + 2 + 2 + 8 + 4 x 2 = 32 bytes in all,
// without relying on how the compiler places the members of any struct.
std::vector<uint8_t> Encode(const ImageBytes &d)
{
    std::vector<uint8_t> bytes(32, 0);
    // Stores the lowest byte first. The size word 15 | 15 << 16 becomes 0f 00 0f 00 at bytes 4-7.
    auto put = [&bytes](uint32_t at, uint64_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            bytes[at + i] = (uint8_t)(value >> (8 * i));
    };
    put(0, d.word0, 4);
    put(4, d.size, 4);
    put(8, d.word2, 4);
    put(12, d.min_clamp, 2);
    put(14, d.max_clamp, 2);
    put(16, d.array, 8);
    for (uint32_t i = 0; i < 4; ++i)
        put(24 + 2 * i, d.extent[i], 2);
    return bytes;
}

// The 16 bytes of one surface descriptor: address in bytes 0-7, row stride in 8-11 and word3 in
// 12-15. What word3 means varies with the surface: a slice stride for volumes and samples, the
// distance to the allocation's end for ZFBC headers, the second plane's stride for YUV. Flags and
// block codes go into the low address bits, which the caller ORs in.
std::vector<uint8_t> Entry(uint64_t address, uint32_t row_stride, uint32_t word3)
{
    std::vector<uint8_t> bytes(16, 0);
    for (uint32_t i = 0; i < 8; ++i)
        bytes[i] = (uint8_t)(address >> (8 * i));
    for (uint32_t i = 0; i < 4; ++i) {
        bytes[8 + i] = (uint8_t)(row_stride >> (8 * i));
        bytes[12 + i] = (uint8_t)(word3 >> (8 * i));
    }
    return bytes;
}

// Fixture for the image tests. It owns the surface templates, while each test releases the image
// templates and the instances it asked for.
class ImageTest : public ObjectContextTest {
public:
    // The surface templates were made with ctx_, so they are released before the base fixture
    // tears its own state down.
    void TearDown() override
    {
        for (cobj_surface_template *tmpl : surfaces_)
            cobj_template_release(&tmpl->base);
        surfaces_.clear();
        ObjectContextTest::TearDown();
    }

    // A surface that lives until the test ends.
    cobj_surface_instance *Surface(uint32_t width, uint32_t height, uint32_t depth, cobj_surface_format format,
                                   uint32_t usage = kPage)
    {
        cobj_surface_template *tmpl = cobj_surface_template_new(ctx_, kClass, width, height, depth, &format, usage);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot be used in a function that returns one. The null check below does the leaving.
        EXPECT_NE(tmpl, nullptr);
        if (!tmpl)
            return nullptr;
        surfaces_.push_back(tmpl);
        // The pointer is borrowed: no reference is taken for the caller, and the template in
        // surfaces_ keeps the instance alive. Callers must not release it. The cast relies on base
        // being the first member of the instance.
        return reinterpret_cast<cobj_surface_instance *>(tmpl->base.instance);
    }

    // levels and layers decide how many surface slots the template has. Array size and clamps set
    // later may ask for more than that, which WalksStayInsideTheSlots relies on. The caller
    // releases the template.
    cobj_image_template *Image(uint32_t flags, cobj_dimensions dimensions, cobj_surface_format format,
                               uint8_t levels = 1, uint32_t layers = 1)
    {
        cobj_image_template *tmpl = nullptr;
        EXPECT_EQ(cobj_image_template_new(&tmpl, ctx_, flags, &dimensions, &format, levels, layers), DRV_STATUS_OK);
        return tmpl;
    }

    // A 2D RGBA8 image of 16x16 with a full chain of five levels.
    cobj_image_template *MipChain()
    {
        cobj_image_template *tmpl = Image(0, {16, 16, 1}, Linear(kRgba8), 5);
        // The levels measure 16, 8, 4, 2 and 1 pixels a side, each with a surface of exactly that
        // size, so the chain starts out complete.
        for (uint32_t level = 0; level < 5; ++level)
            cobj_image_template_set_surface(tmpl, level, Surface(16 >> level, 16 >> level, 1, Linear(kRgba8)));
        // 1024 is level 4.0, the last of the five. The clamp decides how many levels the
        // descriptor covers, so a lower one would leave the array shorter than the chain.
        cobj_image_template_set_mipmap_clamps(tmpl, 0, 1024);
        return tmpl;
    }

    // Copies the bytes of the CPU-side struct, ready to be compared with Encode().
    static std::vector<uint8_t> DescriptorOf(const cobj_image_instance *instance)
    {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&instance->descriptor);
        return std::vector<uint8_t>(bytes, bytes + 32);
    }

    // The surface-descriptor array as the GPU reads it.
    static std::vector<uint8_t> ArrayOf(const cobj_image_instance *instance)
    {
        // Sized from the instance's own record, so a test that checks the length of the result
        // also checks descriptors_size.
        std::vector<uint8_t> bytes(instance->descriptors_size);
        EXPECT_EQ(plat_model_gpu_read(instance->descriptors.gpu_va, bytes.data(), bytes.size()), 0);
        return bytes;
    }

    static std::vector<uint8_t> Slice(const std::vector<uint8_t> &bytes, size_t at, size_t size)
    {
        return std::vector<uint8_t>(bytes.begin() + (ptrdiff_t)at, bytes.begin() + (ptrdiff_t)(at + size));
    }

    // An allocation can hold several planes, so the plane's offset has to be added. In the NV12
    // test plane 1 starts 256 bytes after plane 0.
    static uint64_t Origin(const cobj_surface_instance *surface, uint32_t plane = 0)
    {
        return surface->planes[plane].allocation.gpu_va + surface->planes[plane].offset;
    }

    // Number of allocations and their total bytes in the image-descriptor channel. One live array
    // of five entries reads as {1, 80}, and {0, 0} means that nothing is left.
    std::pair<uint64_t, uint64_t> Counted() { return CountedInChannel(ctx_, CCTX_MEMORY_CHANNEL_IMAGE_DESCRIPTOR); }

    // One reference for each template made by Surface(), given back in TearDown.
    std::vector<cobj_surface_template *> surfaces_;
};

TEST_F(ImageTest, MipChainDescribesEveryLevel)
{
    cobj_image_template *tmpl = MipChain();
    cobj_image_instance *instance = cobj_image_template_get_read_instance(tmpl);
    ASSERT_NE(instance, nullptr);
    // 5 levels x 1 layer x 1 plane, at 16 bytes an entry. Fatal, because the loop below slices the
    // array at these offsets.
    ASSERT_EQ(instance->descriptors_size, 5u * 16);
    EXPECT_EQ(Counted(), std::make_pair(uint64_t{1}, uint64_t{80}));
    // Level 4 is the last, hence 4 << 16 in word 2 and 1024 as the upper clamp. The array address
    // comes from the instance, since the allocator picks it.
    EXPECT_EQ(DescriptorOf(instance), Encode({TypeAndFormat(2, Linear(kRgba8)), 15 | 15 << 16,
                                              kLinearIdentity | 4 << 16, 0, 1024, instance->descriptors.gpu_va,
                                              {0, 0, 0, 0}}));
    const std::vector<uint8_t> array = ArrayOf(instance);
    for (uint32_t level = 0; level < 5; ++level) {
        SCOPED_TRACE(level);
        // Unlike the pointer from Surface(), this one comes with a reference, which the end of the
        // loop body gives back.
        cobj_surface_instance *surface = cobj_image_instance_get_surface(instance, level);
        ASSERT_NE(surface, nullptr);
        const uint32_t row = level < 4 ? (16u >> level) * 4 : 0; // a single row keeps stride 0
        EXPECT_EQ(Slice(array, level * 16, 16), Entry(Origin(surface), row, 0));
        cobj_instance_release(&surface->base);
    }
    // Asked again without a change: the same instance.
    cobj_image_instance *again = cobj_image_template_get_read_instance(tmpl);
    EXPECT_EQ(again, instance);
    // The second request returned the same pointer but added a reference of its own, so the
    // instance is released twice.
    cobj_instance_release(&again->base);
    cobj_instance_release(&instance->base);
    cobj_template_release(&tmpl->base);
    // The array goes only with the last holder of the instance, and the template is one of them.
    // The count can therefore reach zero only after the template is released as well.
    EXPECT_EQ(Counted(), std::make_pair(uint64_t{0}, uint64_t{0}));
}

// Image descriptors of the dimensionalities, crop modes, a differing bounding box and multisampling, with their
// surface descriptors.
TEST_F(ImageTest, DescriptorsOfEachKindOfImage)
{
    // The surfaces are kept beside the template so that the expected entries can name them by
    // index; their addresses are not known until the case is built.
    struct Built {
        cobj_image_template *tmpl;
        std::vector<cobj_surface_instance *> surfaces;
    };
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas cannot capture anything and are handed the
        // fixture instead.
        Built (*build)(ImageTest *);
        uint32_t dimension_code;
        uint32_t size;
        uint32_t levels_minus_1;
        uint16_t min_clamp_word;
        uint16_t extent[4];
        // Entries: surface index, byte offset from its origin, row stride, bytes 12-15; -1: a zero entry.
        std::vector<std::vector<int64_t>> entries;
    } cases[] = {
        {"1d", [](ImageTest *t) {
             // A single row needs no stride, so the entry expects 0 although the row is 64 x 4 =
             // 256 bytes long.
             cobj_surface_instance *s = t->Surface(64, 1, 1, Linear(kRgba8));
             Built b = {t->Image(0, {64, 1, 1}, Linear(kRgba8)), {s}};
             cobj_image_template_set_surface(b.tmpl, 0, s);
             return b;
         }, 1, 63, 0, 0, {0, 0, 0, 0}, {{0, 0, 0, 0}}},
        {"3d", [](ImageTest *t) {
             // Rows take 8 x 4 = 32 bytes and slices 8 x 32 = 256. One entry covers all four
             // slices, and the depth appears as 3 in the third extent.
             cobj_surface_instance *s = t->Surface(8, 8, 4, Linear(kRgba8));
             Built b = {t->Image(0, {8, 8, 4}, Linear(kRgba8)), {s}};
             cobj_image_template_set_surface(b.tmpl, 0, s);
             return b;
         }, 3, 7 | 7 << 16, 0, 0, {0, 0, 3, 0}, {{0, 0, 32, 256}}},
        {"cube", [](ImageTest *t) {
             Built b = {t->Image(COBJ_IMAGE_CUBE, {8, 8, 1}, Linear(kRgba8)), {}};
             // A cube with one layer has six slots, and the slot index is the face. The array
             // holds one entry for each face, in that order.
             for (uint32_t face = 0; face < 6; ++face) {
                 b.surfaces.push_back(t->Surface(8, 8, 1, Linear(kRgba8)));
                 cobj_image_template_set_surface(b.tmpl, face, b.surfaces.back());
             }
             return b;
         }, 0, 7 | 7 << 16, 0, 0, {0, 0, 0, 0},
         {{0, 0, 32, 0}, {1, 0, 32, 0}, {2, 0, 32, 0}, {3, 0, 32, 0}, {4, 0, 32, 0}, {5, 0, 32, 0}}},
        {"crop mode 1", [](ImageTest *t) {
             cobj_surface_instance *s = t->Surface(16, 16, 1, Linear(kRgba8));
             Built b = {t->Image(0, {16, 16, 1}, Linear(kRgba8)), {s}};
             cobj_image_template_set_surface(b.tmpl, 0, s);
             // The crop starts at (2, 3) and is 8 wide and 4 high, giving extents 2, 3, 7 and 3.
             // The size word still describes the whole 16x16 image; the crop shows in the extents
             // and in the dimension code, which goes from 2 to 4.
             const cobj_image_crop crop = {2, 3, 0, 8, 4, 0};
             EXPECT_TRUE(cobj_image_template_set_crop_rectangle(b.tmpl, 1, &crop));
             return b;
         }, 4, 15 | 15 << 16, 0, 0, {2, 3, 7, 3}, {{0, 0, 64, 0}}},
        {"crop mode 2", [](ImageTest *t) {
             cobj_surface_instance *s = t->Surface(16, 16, 1, Linear(kRgba8));
             Built b = {t->Image(0, {16, 16, 1}, Linear(kRgba8)), {s}};
             cobj_image_template_set_surface(b.tmpl, 0, s);
             // The same rectangle as in mode 1, so that the dimension code, 5 instead of 4, is the
             // one difference between the two descriptors.
             const cobj_image_crop crop = {2, 3, 0, 8, 4, 0};
             EXPECT_TRUE(cobj_image_template_set_crop_rectangle(b.tmpl, 2, &crop));
             return b;
         }, 5, 15 | 15 << 16, 0, 0, {2, 3, 7, 3}, {{0, 0, 64, 0}}},
        // The first used level (1) views its surface from (2, 3): at level 0 that is (4, 6), and the box grows by
        // it. The descriptor addresses the surface from its origin; level 0's entry stays zero.
        {"differing bounding box", [](ImageTest *t) {
             cobj_surface_instance *s = t->Surface(16, 16, 1, Linear(kRgba8));
             Built b = {t->Image(0, {16, 16, 1}, Linear(kRgba8), 2), {s}};
             const cobj_surface_view view = {s, 2, 3, 0, 8, 8, 1};
             cobj_image_template_set_surface_view(b.tmpl, 1, &view);
             // Both clamps at 1.0 make level 1 the first and last used level. The array still
             // starts at level 0, which gives two entries. The size is 16 + 4 - 1 = 19 by 16 + 6 -
             // 1 = 21, and the last two extents keep the image's own 16 - 1.
             cobj_image_template_set_mipmap_clamps(b.tmpl, 256, 256);
             return b;
         }, 4, 19 | 21 << 16, 1, 256, {4, 6, 15, 15}, {{-1}, {0, 0, 64, 0}}},
        // Four samples in four slices of one surface.
        {"multisampled", [](ImageTest *t) {
             cobj_surface_instance *s = t->Surface(8, 8, 4, Linear(kRgba8));
             // For a multisampled image the third dimension is the sample count. Each sample gets
             // an entry of its own, 8 rows x 32 bytes = 256 bytes after the one before.
             Built b = {t->Image(COBJ_IMAGE_MULTISAMPLED, {8, 8, 4}, Linear(kRgba8)), {s}};
             cobj_image_template_set_surface(b.tmpl, 0, s);
             return b;
         }, 2, 7 | 7 << 16, 0, 2 << 13, {0, 0, 0, 0},
         {{0, 0, 32, 256}, {0, 256, 32, 256}, {0, 512, 32, 256}, {0, 768, 32, 256}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Built built = c.build(this);
        ASSERT_NE(built.tmpl, nullptr);
        cobj_image_instance *instance = cobj_image_template_get_read_instance(built.tmpl);
        ASSERT_NE(instance, nullptr);
        // In this table a case with more than one level clamps at exactly its last level, so the
        // upper clamp follows from levels_minus_1: 256 for the second of two levels.
        const uint16_t max_clamp = c.levels_minus_1 ? (uint16_t)(256 * c.levels_minus_1) : 0;
        EXPECT_EQ(DescriptorOf(instance),
                  Encode({TypeAndFormat(c.dimension_code, Linear(kRgba8)), c.size,
                          kLinearIdentity | c.levels_minus_1 << 16, c.min_clamp_word, max_clamp,
                          instance->descriptors.gpu_va,
                          {c.extent[0], c.extent[1], c.extent[2], c.extent[3]}}));
        const std::vector<uint8_t> array = ArrayOf(instance);
        ASSERT_EQ(array.size(), c.entries.size() * 16);
        for (size_t i = 0; i < c.entries.size(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<int64_t> &e = c.entries[i];
            // A zero entry is written as {-1} and has no further elements, so it must be dealt
            // with before e[1] to e[3] are read.
            if (e[0] < 0) {
                EXPECT_EQ(Slice(array, i * 16, 16), std::vector<uint8_t>(16, 0));
                continue;
            }
            EXPECT_EQ(Slice(array, i * 16, 16),
                      Entry(Origin(built.surfaces[(size_t)e[0]]) + (uint64_t)e[1], (uint32_t)e[2], (uint32_t)e[3]));
        }
        cobj_instance_release(&instance->base);
        cobj_template_release(&built.tmpl->base);
    }
}

// Surface descriptors that carry more than an address: ASTC block sizes, ZFBC body placement, YUV planes.
TEST_F(ImageTest, SurfaceDescriptorsOfAstcZfbcAndYuv)
{
    // ASTC 12x10: block codes 7 (bits 28-31 of word 0) and 3 (bits 0-1 of word 1) in the low address bits.
    const cobj_surface_format astc = Format(GPU_FORMAT_ASTC_2D_LDR, GPU_TEXEL_ORDERING_LINEAR, 7u << 28, 3);
    // 24x20 pixels are 2 x 2 blocks of 12x10. An ASTC block takes 16 bytes, which makes the row
    // stride 32. The block codes land in the address as 3 << 4 | 7 = 0x37.
    cobj_surface_instance *astc_surface = Surface(24, 20, 1, astc);
    cobj_image_template *astc_image = Image(0, {24, 20, 1}, astc);
    cobj_image_template_set_surface(astc_image, 0, astc_surface);

    // ZFBC 32x32: headers and bodies in one allocation of 4160 bytes; one slice: bits 4 and 5 with the distance
    // from the header to the allocation's end.
    const cobj_surface_format zfbc = Format(kRgba8, GPU_TEXEL_ORDERING_ZFBC);
    // The 4160 bytes are 64 of headers and 32 x 32 x 4 = 4096 of bodies. Word 3 of the entry holds
    // all of them because the header sits at the start of the allocation.
    cobj_surface_instance *zfbc_surface = Surface(32, 32, 1, zfbc);
    cobj_image_template *zfbc_image = Image(0, {32, 32, 1}, zfbc);
    cobj_image_template_set_surface(zfbc_image, 0, zfbc_surface);

    // Two slices of 64 header bytes; bodies from byte 128, outside the first slice: bit 4 only (8320 bytes reach
    // beyond 2 x 64), with the slice stride.
    cobj_surface_instance *zfbc_volume = Surface(32, 32, 2, zfbc);
    cobj_image_template *zfbc_3d = Image(0, {32, 32, 2}, zfbc);
    cobj_image_template_set_surface(zfbc_3d, 0, zfbc_volume);

    // 16 rows of 16 luma bytes put the second plane at byte 256. This surface takes two entries:
    // the first has the luma address and both strides, the second just the address of plane 1.
    const cobj_surface_format nv12 = Linear(GPU_FORMAT_Y8_U8V8_420);
    cobj_surface_instance *nv12_surface = Surface(16, 16, 1, nv12);
    cobj_image_template *nv12_image = Image(0, {16, 16, 1}, nv12);
    cobj_image_template_set_surface(nv12_image, 0, nv12_surface);

    struct Case {
        const char *name;
        cobj_image_template *tmpl;
        std::vector<uint8_t> entry;
        uint32_t descriptor_word0;
    } cases[] = {
        {"astc", astc_image, Entry(Origin(astc_surface) | 0x37, 32, 0), TypeAndFormat(2, astc)},
        {"zfbc one slice", zfbc_image, Entry(Origin(zfbc_surface) | 0x30, 32, 4160), TypeAndFormat(2, zfbc)},
        {"zfbc two slices", zfbc_3d, Entry(Origin(zfbc_volume) | 0x10, 32, 64), TypeAndFormat(3, zfbc)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Placing ZFBC or ASTC data in the descriptor is no reason for an image to count as
        // incomplete, so no problem bit may be set here.
        EXPECT_EQ(cobj_image_template_is_complete(c.tmpl), 0u);
        cobj_image_instance *instance = cobj_image_template_get_read_instance(c.tmpl);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(ArrayOf(instance), c.entry);
        EXPECT_EQ(instance->descriptor.type_and_format, c.descriptor_word0);
        cobj_instance_release(&instance->base);
        cobj_template_release(&c.tmpl->base);
    }

    // Checked apart from the table, whose cases expect an array of a single entry.
    cobj_image_instance *instance = cobj_image_template_get_read_instance(nv12_image);
    ASSERT_NE(instance, nullptr);
    std::vector<uint8_t> expected = Entry(Origin(nv12_surface), 16, 16);
    const std::vector<uint8_t> plane1 = Entry(Origin(nv12_surface, 1), 0, 0);
    expected.insert(expected.end(), plane1.begin(), plane1.end());
    EXPECT_EQ(ArrayOf(instance), expected);
    EXPECT_EQ(Origin(nv12_surface, 1), Origin(nv12_surface) + 256);
    // The pair of entries for one surface takes 32 bytes, and the array is expected to be aligned
    // to the pair, not just to one 16-byte entry.
    EXPECT_EQ(instance->descriptors.gpu_va % 32, 0u);
    cobj_instance_release(&instance->base);
    cobj_template_release(&nv12_image->base);
}

// Headers and bodies of a ZFBC surface in allocations of their own: bit 4 alone, and the distance from the header
// to the end of the header allocation.
TEST_F(ImageTest, ZfbcBodiesOutsideTheHeaderAllocation)
{
    cmem_heap *heap;
    ASSERT_EQ(cobjp_allocators_get_heap(&heap, ctx_, kClass), DRV_STATUS_OK);
    cobj_surface_plane planes[2] = {};
    // Plane 0 holds the headers and plane 1 the bodies. Their offsets stay zero from the
    // initializer, so each plane begins where its allocation does.
    ASSERT_EQ(cmem_heap_alloc(heap, &planes[0].allocation, 4096, 12), 0);
    ASSERT_EQ(cmem_heap_alloc(heap, &planes[1].allocation, 8192, 12), 0);
    planes[0].size = 4096;
    planes[0].row_stride = 32;
    planes[1].size = 8192;
    planes[1].row_stride = 2048;
    // Frees the planes on behalf of the surface, which is why the test does not free them itself.
    // It captures nothing, as it is passed on as a plain callback.
    auto release = [](uint32_t count, cobj_surface_plane *records, cobj_surface_crc_plane *, void *) {
        for (uint32_t i = 0; i < count; ++i)
            cmem_heap_free(&records[i].allocation);
    };
    const cobj_surface_format zfbc = Format(kRgba8, GPU_TEXEL_ORDERING_ZFBC);
    const cobj_surface_external external = {zfbc, 0, false, planes, nullptr, release, nullptr};
    cobj_surface_template *surface = cobj_surface_template_new_external(ctx_, 32, 32, 1, &external);
    ASSERT_NE(surface, nullptr);
    cobj_image_template *tmpl = Image(0, {32, 32, 1}, zfbc);
    // This takes a reference, unlike Surface(), and the template is not in surfaces_ either. The
    // test has to release both.
    cobj_surface_instance *instance = cobj_surface_template_get_current_instance(surface);
    cobj_image_template_set_surface(tmpl, 0, instance);
    cobj_image_instance *read = cobj_image_template_get_read_instance(tmpl);
    ASSERT_NE(read, nullptr);
    // The headers start their 4096-byte allocation, so the distance to its end is 4096. The same
    // 32x32 surface with everything in one allocation has 4160 and bit 5 as well.
    EXPECT_EQ(ArrayOf(read), Entry(planes[0].allocation.gpu_va | 0x10, 32, 4096));
    cobj_instance_release(&read->base);
    cobj_instance_release(&instance->base);
    cobj_template_release(&tmpl->base);
    cobj_template_release(&surface->base);
}

// Sample counts, array sizes and clamps whose product of entries wraps or is too large are refused, with nothing
// allocated or counted.
TEST_F(ImageTest, DescriptorCountsBeyondWhatCanBeAllocatedAreRefused)
{
    // The entry count is levels x layers x samples. The upper clamp sets the levels, array_size
    // the layers and, for multisampled images, the third dimension the samples.
    struct Case {
        const char *name;
        uint32_t flags;
        cobj_dimensions dimensions;
        uint32_t array_size;
        uint16_t max_clamp;
    } cases[] = {
        // 257 levels x 16777473 layers x 4278189826 samples is 2^64 + 770.
        {"wrapping product", COBJ_IMAGE_MULTISAMPLED, {8, 8, 4278189826u}, 16777473u, 0xffff},
        {"too many layers", COBJ_IMAGE_2D, {8, 8, 1}, 0x40000000u, 0},
        {"too many samples", COBJ_IMAGE_MULTISAMPLED, {8, 8, 0x40000000u}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cobj_image_template *tmpl = Image(c.flags, c.dimensions, Linear(kRgba8));
        cobj_image_template_set_surface(tmpl, 0, Surface(8, 8, 1, Linear(kRgba8)));
        cobj_image_template_set_array_size(tmpl, c.array_size);
        cobj_image_template_set_mipmap_clamps(tmpl, 0, c.max_clamp);
        uint32_t levels, planes;
        // 0x10000000 entries of 16 bytes are already 2^32 bytes. In the first case the product
        // wraps to 770 in 64 bits, a count that would pass for a small array, so the wrap itself
        // must be noticed and a large number returned.
        EXPECT_GT(cobjp_image_template_count_surface_descriptors(tmpl, &levels, &planes), 0x10000000u);
        EXPECT_EQ(cobj_image_template_get_read_instance(tmpl), nullptr);
        // A refusal must leave the template as it was: no half-made instance that a later request
        // could pick up, and no bytes left in the channel.
        EXPECT_EQ(tmpl->base.instance, nullptr);
        EXPECT_EQ(Counted(), std::make_pair(uint64_t{0}, uint64_t{0}));
        cobj_template_release(&tmpl->base);
    }
}

// A constant image has no texels in memory. Its slot is left empty, yet the image counts as
// complete, whereas an RGBA8 image with an empty slot reports 0x001.
TEST_F(ImageTest, ConstantImagesHaveNoSurfaceDescriptors)
{
    cobj_image_template *tmpl = Image(0, {4, 4, 1}, Linear(GPU_FORMAT_CONSTANT));
    cobj_image_instance *instance = cobj_image_template_get_read_instance(tmpl);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->descriptor.surface_descriptors, 0u);
    EXPECT_EQ(cobj_image_instance_get_memory(instance)->gpu_va, 0u);
    EXPECT_EQ(cobj_image_template_is_complete(tmpl), 0u);
    EXPECT_EQ(Counted(), std::make_pair(uint64_t{0}, uint64_t{0}));
    cobj_instance_release(&instance->base);
    cobj_template_release(&tmpl->base);
}

// Every setting that changes drops the read instance; one that does not keeps it. Holders of a dropped instance
// keep its descriptors.
TEST_F(ImageTest, ChangedSettingsDropTheReadInstance)
{
    cobj_image_template *tmpl = MipChain();
    cobj_image_instance *first = cobj_image_template_get_read_instance(tmpl);
    ASSERT_NE(first, nullptr);
    // Exchanges the first and third selectors. At three bits each, the low 12 bits of the
    // descriptor word go from 0, 1, 2, 3 to 2, 1, 0, 3.
    const uint32_t swap[4] = {2, 1, 0, 3};
    EXPECT_TRUE(cobj_image_template_set_swizzle(tmpl, swap));
    // The test still holds the old instance, so it can be asked about after the template has let
    // go of it.
    EXPECT_FALSE(cobj_instance_is_current(&first->base));
    cobj_image_instance *second = cobj_image_template_get_read_instance(tmpl);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(cobj_image_instance_get_swizzle(second, 0), 2u);
    EXPECT_EQ(second->descriptor.swizzle_and_levels & 0xfff, 2u | 1 << 3 | 0 << 6 | 3 << 9);
    EXPECT_FALSE(cobj_image_template_set_swizzle(tmpl, swap)) << "the same swizzle again changes nothing";
    EXPECT_TRUE(cobj_instance_is_current(&second->base));
    EXPECT_EQ(tmpl->base.instance, &second->base);
    // The dropped instance still reads as it was.
    EXPECT_EQ(ArrayOf(first).size(), 80u);
    EXPECT_EQ(first->descriptor.swizzle_and_levels & 0xfff, 0u | 1 << 3 | 2 << 6 | 3 << 9);
    cobj_instance_release(&first->base);

    // These locals are passed to the steps by address and must outlive the loop below.
    const cobj_surface_format same = Linear(kRgba8), other = Linear(GPU_FORMAT_R8_UNORM);
    const cobj_dimensions dimensions = {16, 16, 1};
    const cobj_image_crop crop = {1, 1, 0, 4, 4, 0};
    // The steps run in order on one template and build on each other: "same crop" changes nothing
    // only because "crop" came before it, and "same clamps" only because MipChain() set 0 and
    // 1024.
    struct Step {
        const char *name;
        bool (*apply)(cobj_image_template *, const void *);
        const void *argument;
        bool changes;
    } steps[] = {
        {"same format", [](cobj_image_template *t, const void *a) {
             return cobj_image_template_set_format(t, static_cast<const cobj_surface_format *>(a)); }, &same, false},
        {"other format", [](cobj_image_template *t, const void *a) {
             return cobj_image_template_set_format(t, static_cast<const cobj_surface_format *>(a)); }, &other, true},
        {"same dimensions", [](cobj_image_template *t, const void *a) {
             return cobj_image_template_set_dimensions(t, static_cast<const cobj_dimensions *>(a)); }, &dimensions,
         false},
        {"same clamps", [](cobj_image_template *t, const void *) {
             return cobj_image_template_set_mipmap_clamps(t, 0, 1024); }, nullptr, false},
        {"other clamps", [](cobj_image_template *t, const void *) {
             return cobj_image_template_set_mipmap_clamps(t, 0, 768); }, nullptr, true},
        {"same array size", [](cobj_image_template *t, const void *) {
             return cobj_image_template_set_array_size(t, 1); }, nullptr, false},
        {"crop", [](cobj_image_template *t, const void *a) {
             return cobj_image_template_set_crop_rectangle(t, 1, static_cast<const cobj_image_crop *>(a)); }, &crop,
         true},
        {"same crop", [](cobj_image_template *t, const void *a) {
             return cobj_image_template_set_crop_rectangle(t, 1, static_cast<const cobj_image_crop *>(a)); }, &crop,
         false},
        {"no crop", [](cobj_image_template *t, const void *a) {
             return cobj_image_template_set_crop_rectangle(t, 0, static_cast<const cobj_image_crop *>(a)); }, &crop,
         true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Fetched again for every step, so that there is a current instance to drop even when the
        // step before dropped one.
        cobj_image_instance *before = cobj_image_template_get_read_instance(tmpl);
        ASSERT_NE(before, nullptr);
        // The setter's return value and the fate of the instance have to agree: true together with
        // a dropped instance, false together with one that is still current.
        EXPECT_EQ(step.apply(tmpl, step.argument), step.changes);
        EXPECT_EQ(cobj_instance_is_current(&before->base), !step.changes);
        cobj_instance_release(&before->base);
    }
    // Filled with nines so that the zero width below must have been written by the call.
    cobj_image_crop got = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(cobj_image_template_get_crop_rectangle(tmpl, &got), 0u);
    EXPECT_EQ(got.width, 0u);

    // Slot setters drop the instance too, and the slot's old surface is released.
    cobj_image_instance *before = cobj_image_template_get_read_instance(tmpl);
    cobj_surface_instance *level1 = cobj_image_template_get_surface(tmpl, 1);
    // Read after level1 took its own reference. Emptying the slot must then lower the count by
    // exactly one, the slot's share, and leave what level1 and the dropped but still held instance
    // rely on.
    const uint32_t held = cutils_refcount_get(&level1->base.refcount);
    cobj_image_template_set_surface(tmpl, 1, nullptr);
    EXPECT_FALSE(cobj_instance_is_current(&before->base));
    EXPECT_EQ(cutils_refcount_get(&level1->base.refcount), held - 1);
    EXPECT_EQ(cobj_image_template_get_surface(tmpl, 1), nullptr);
    cobj_surface_view view;
    // An emptied slot can still be read: the call succeeds and gives a view with no instance and a
    // width of 1.
    EXPECT_TRUE(cobj_image_template_get_surface_view(tmpl, 1, &view));
    EXPECT_EQ(view.instance, nullptr);
    EXPECT_EQ(view.width, 1u);
    cobj_instance_release(&level1->base);
    cobj_instance_release(&before->base);
    cobj_template_release(&tmpl->base);
}

TEST_F(ImageTest, CompletenessFindsEachProblem)
{
    // Each case starts from a fresh, complete mip chain and spoils it. The whole bit mask is
    // compared, so a problem reported in addition fails the test just like one that is missed.
    struct Case {
        const char *name;
        void (*spoil)(ImageTest *, cobj_image_template *);
        uint32_t problems;
    } cases[] = {
        {"complete", [](ImageTest *, cobj_image_template *) {}, 0},
        // Five levels exist for 16x16; a clamp of 5.0 needs six.
        {"clamp beyond the levels", [](ImageTest *, cobj_image_template *t) {
             cobj_image_template_set_mipmap_clamps(t, 0, 1280); }, 0x040},
        {"crop of an array", [](ImageTest *, cobj_image_template *t) {
             // The crop itself fits, and the array size of 2 is what clashes with it. The second
             // layer has no surfaces either, but the expected mask holds the crop problem alone.
             const cobj_image_crop crop = {0, 0, 0, 8, 8, 0};
             cobj_image_template_set_crop_rectangle(t, 1, &crop);
             cobj_image_template_set_array_size(t, 2); }, 0x400},
        {"crop wider than the image", [](ImageTest *, cobj_image_template *t) {
             // 10 + 8 = 18 exceeds the width of 16. Level 2 is emptied too, and the missing 0x001
             // in the expected mask shows that a crop problem is reported without the slots being
             // looked at.
             const cobj_image_crop crop = {10, 0, 0, 8, 8, 0};
             cobj_image_template_set_crop_rectangle(t, 1, &crop);
             cobj_image_template_set_surface(t, 2, nullptr); }, 0x100},
        {"empty slot", [](ImageTest *, cobj_image_template *t) { cobj_image_template_set_surface(t, 2, nullptr); },
         0x001},
        {"wrong size", [](ImageTest *test, cobj_image_template *t) {
             // Level 1 of a 16x16 image must be 8x8. Format and ordering are right, so the size is
             // the only thing to report.
             cobj_image_template_set_surface(t, 1, test->Surface(16, 16, 1, Linear(kRgba8))); }, 0x002},
        {"wrong ordering", [](ImageTest *test, cobj_image_template *t) {
             cobj_image_template_set_surface(
                 t, 1, test->Surface(8, 8, 1, Format(kRgba8, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED))); },
         0x008},
        {"wrong format", [](ImageTest *test, cobj_image_template *t) {
             cobj_image_template_set_surface(t, 1, test->Surface(8, 8, 1, Linear(GPU_FORMAT_R8_UNORM))); }, 0x010},
        // A view one pixel to the right reaches beyond its surface, starts off the 64-byte read-back alignment and
        // is not where level 1 starts.
        {"misplaced view", [](ImageTest *test, cobj_image_template *t) {
             // The view covers pixels 1 to 8 of a surface whose last pixel is 7, and begins 4
             // bytes into the row. The mask is 0x020 and 0x004 together.
             const cobj_surface_view view = {test->Surface(8, 8, 1, Linear(kRgba8)), 1, 0, 0, 8, 8, 1};
             cobj_image_template_set_surface_view(t, 1, &view); }, 0x024},
        // Layers and levels beyond the slots count as empty slots.
        {"array beyond the layers", [](ImageTest *, cobj_image_template *t) {
             cobj_image_template_set_array_size(t, 3); }, 0x001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cobj_image_template *tmpl = MipChain();
        c.spoil(this, tmpl);
        EXPECT_EQ(cobj_image_template_is_complete(tmpl), c.problems);
        cobj_template_release(&tmpl->base);
    }
}

// Array sizes and clamps beyond the slots the template was made with: the walks treat the missing slots as empty,
// their entries stay zero, and slot setters beyond the slots change nothing.
TEST_F(ImageTest, WalksStayInsideTheSlots)
{
    cobj_surface_instance *surface = Surface(16, 16, 1, Linear(kRgba8));
    cobj_image_template *tmpl = Image(0, {16, 16, 1}, Linear(kRgba8), 1, 1);
    cobj_image_template_set_surface(tmpl, 0, surface);
    // Taken after slot 0 got the surface. A setter that stored the surface, or merely took a
    // reference before checking the index, would raise the count.
    const uint32_t references = cutils_refcount_get(&surface->base.refcount);
    cobj_image_template_set_surface(tmpl, 1, surface);
    // The largest index catches a bounds check that adds one to it, since that sum would wrap to 0
    // and pass.
    cobj_image_template_set_surface(tmpl, UINT32_MAX, surface);
    EXPECT_EQ(cutils_refcount_get(&surface->base.refcount), references);
    EXPECT_EQ(cobj_image_template_get_surface(tmpl, 1), nullptr);

    // Layers go to 4 and the clamp of 512, level 2.0, asks for levels 0 to 2. The template still
    // has its single slot, so eleven of the twelve positions lie outside it.
    cobj_image_template_set_array_size(tmpl, 4);
    cobj_image_template_set_mipmap_clamps(tmpl, 0, 512);
    EXPECT_EQ(cobj_image_template_is_complete(tmpl), 0x001u);
    // Being incomplete does not stop an image from getting a read instance; the gaps become zero
    // entries.
    cobj_image_instance *instance = cobj_image_template_get_read_instance(tmpl);
    ASSERT_NE(instance, nullptr);
    // 3 levels x 4 layers; only layer 0, level 0 has a surface.
    const std::vector<uint8_t> array = ArrayOf(instance);
    ASSERT_EQ(array.size(), 12u * 16);
    EXPECT_EQ(Slice(array, 0, 16), Entry(Origin(surface), 64, 0));
    EXPECT_EQ(Slice(array, 16, 11 * 16), std::vector<uint8_t>(11 * 16, 0));
    // An array image stores layers - 1 here: 4 layers give 3.
    EXPECT_EQ(instance->descriptor.extent[0], 3u);
    cobj_instance_release(&instance->base);
    cobj_template_release(&tmpl->base);
}

// Threads rebuilding the read instance of a locked template while others change its settings.
TEST_F(ImageTest, ReadInstancesUnderConcurrentSetters)
{
    cobj_image_template *tmpl = MipChain();
    // Locking has to be on before the first thread starts, as the threads share the template from
    // then on.
    ASSERT_EQ(cobj_template_enable_locking(&tmpl->base), DRV_STATUS_OK);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([tmpl, t] {
            for (int i = 0; i < 40; ++i) {
                if (t % 2 == 0) {
                    // The first selector steps through 0 to 3, so a thread's consecutive settings
                    // always differ and keep dropping the instance while the readers rebuild it.
                    const uint32_t swizzle[4] = {(uint32_t)(i & 3), 1, 2, 3};
                    cobj_image_template_set_swizzle(tmpl, swizzle);
                } else {
                    cobj_image_instance *instance = cobj_image_template_get_read_instance(tmpl);
                    // A fatal failure here returns from the lambda, ending this thread's loop and
                    // not the test.
                    ASSERT_NE(instance, nullptr);
                    // The swizzle affects neither the number of entries nor completeness, so both
                    // checks hold whichever setting a reader happens to see. The reader's own
                    // reference keeps the instance alive if a setter drops it in the meantime.
                    EXPECT_EQ(instance->descriptors_size, 80u);
                    EXPECT_EQ(cobj_image_template_is_complete(tmpl), 0u);
                    cobj_instance_release(&instance->base);
                }
            }
        });
    }
    // The threads use the bare template pointer without a reference of their own, so all of them
    // must have finished before the template is released.
    for (std::thread &thread : threads)
        thread.join();
    cobj_template_release(&tmpl->base);
}

} // namespace
