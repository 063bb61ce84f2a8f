// Surface templates and instances on the device model: plane layouts worked out by hand, initial content,
// copy-on-write, change records and cleared state, the CRC plane, region editors, external planes, contents
// copies, attribute-buffer descriptors and surface arrays.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "base_mem.h"
#include "cobj_fixture.h"
#include "cobj_image.h"
#include "cobj_layout.h"
#include "cobj_surface.h"
#include "cobjp_surface.h"
#include "cutils_histogram.h"

namespace {

// Surfaces of this class have a gpu_va that is also a host pointer, which is what lets Bytes()
// read and write them directly. New() uses it unless told otherwise.
constexpr uint32_t kClass = 0xf | CMEM_FLAG_SAME_VA; // CPU and GPU read and write, one address
// Without the same-address flag gpu_va is no host pointer, so the test that uses this class goes
// through plat_model_gpu_write and plat_model_gpu_read and never through Bytes().
constexpr uint32_t kMappedClass = 0xf;                // mapped for the CPU on demand; the kind views can alias
constexpr uint32_t kRgba8 = GPU_FORMAT_R8G8B8A8_UNORM;
// Default usage of New(). Tests that check small alignments or shared pages pass 0 instead,
// because this one puts even a 16-byte surface on a page (align_exp 12).
constexpr uint32_t kPage = COBJ_SURFACE_USAGE_PAGE_ALIGNED;

// Packs the two format words: code and ordering go into word 0, the encoding into word 1, and the
// extra bits are ORed in unshifted. Nothing checks the ordering, which is how the refusal tests
// build an unsupported format with ordering 3.
cobj_surface_format Format(uint32_t code, uint32_t ordering, uint32_t word0_extra = 0, uint32_t word1_extra = 0)
{
    return {{code << COBJ_FORMAT_W0_CODE_SHIFT | ordering << COBJ_FORMAT_W0_ORDERING_SHIFT | word0_extra,
             COBJ_FORMAT_ENCODING_CURRENT << COBJ_FORMAT_W1_ENCODING_SHIFT | word1_extra}};
}

cobj_surface_format Linear(uint32_t code)
{
    return Format(code, GPU_TEXEL_ORDERING_LINEAR);
}

cobj_surface_format Zfbc(uint32_t code)
{
    return Format(code, GPU_TEXEL_ORDERING_ZFBC);
}

// Stores the low 16 bits with the low byte first whatever the host's byte order; higher bits are
// dropped, so callers may pass a wider value. 0x20 at 16 gives byte 16 = 0x20 and byte 17 = 0.
void Put16(uint8_t *bytes, uint32_t at, uint32_t value)
{
    bytes[at] = (uint8_t)value;
    bytes[at + 1] = (uint8_t)(value >> 8);
}

// Low half first, so the whole word is little-endian: a row stride of 2048 (0x800) becomes the
// bytes 00 08 00 00. A negative value cast to uint32_t would keep its two's complement bits.
void Put32(uint8_t *bytes, uint32_t at, uint32_t value)
{
    Put16(bytes, at, value);
    Put16(bytes, at + 2, value >> 16);
}

// Fixture around the ctx_ of the base class. A test makes templates with New(), looks at their
// present instance with Current(), reaches the memory with Bytes() and checks with Counted() that
// allocations come and go. Nothing is released automatically here: each test releases its own
// templates.
class SurfaceTest : public ObjectContextTest {
protected:
    // Returns the number of live allocations in the channel and their total bytes, in that order;
    // one 4160-byte surface reads as {1, 4160}, and {0, 0} means that nothing is left.
    std::pair<uint64_t, uint64_t> Counted(uint32_t channel) { return CountedInChannel(ctx_, channel); }

    // Creates a surface in host-addressable, page-aligned memory by default. The caller owns the
    // template and must release it.
    cobj_surface_template *New(uint32_t width, uint32_t height, uint32_t depth, cobj_surface_format format,
                               uint32_t usage = kPage, uint32_t heap_class = kClass)
    {
        cobj_surface_template *tmpl =
            cobj_surface_template_new(ctx_, heap_class, width, height, depth, &format, usage);
        // ASSERT_NE cannot be used here because it returns without a value. The failure is only
        // recorded, so callers still have to check for null before they use the result.
        EXPECT_NE(tmpl, nullptr);
        return tmpl;
    }

    // Borrows the instance without taking a reference. The pointer is good only while the
    // template, or somebody else, keeps that instance, so fetch it again after
    // cobj_template_create_instance. The cast relies on the base record lying at the start of the
    // surface instance.
    static cobj_surface_instance *Current(cobj_surface_template *tmpl)
    {
        return reinterpret_cast<cobj_surface_instance *>(tmpl->base.instance);
    }

    // Start of the plane's allocation, not of the plane: planes[plane].offset is not added.
    // Surfaces made by New() have one allocation for all planes, so plane 1 of a 32x32 ZFBC
    // surface begins at Bytes(instance) + 64.
    static uint8_t *Bytes(const cobj_surface_instance *instance, uint32_t plane = 0)
    {
        return reinterpret_cast<uint8_t *>(instance->planes[plane].allocation.gpu_va);
    }
};

// Plane offsets, strides, sizes and alignment of surfaces made here, worked out by hand from the layout rules.
TEST_F(SurfaceTest, PlanesAreLaidOutAsTheLayoutRulesGive)
{
    // Offset and strides are in bytes. A stride of 0 is expected where there is only one row or
    // one slice to step over.
    struct Plane {
        uint64_t offset;
        int32_t row_stride, slice_stride;
    };
    // Only the first "planes" entries of plane[] are compared; the second one of a single-plane
    // case is zero-filled and ignored.
    struct Case {
        const char *name;
        cobj_surface_format format;
        uint32_t usage;
        cobj_dimensions dimensions;
        uint32_t planes;
        Plane plane[2];
        // Bytes from the start of plane 0 to the end of the last plane, padding between them
        // included. NV12 read-back: chroma starts at 1024 and its 8 rows take 7 x 64 + 16 = 464
        // bytes, which gives 1488.
        uint64_t total;
        // Base-2 logarithm of the alignment: 0 is a single byte, 6 is 64 bytes, 12 is a 4096-byte
        // page.
        uint32_t align_exp;
    } cases[] = {
        // 64-byte rows, no alignment asked.
        {"rgba8 16x16", Linear(kRgba8), 0, {16, 16, 1}, 1, {{0, 64, 0}}, 1024, 0},
        // A single row keeps stride 0; 4095 bytes keep the format's alignment, 4096 go on pages.
        {"r8 4095", Linear(GPU_FORMAT_R8_UNORM), 0, {4095, 1, 1}, 1, {{0, 0, 0}}, 4095, 0},
        {"r8 4096", Linear(GPU_FORMAT_R8_UNORM), 0, {4096, 1, 1}, 1, {{0, 0, 0}}, 4096, 12},
        {"r8 page usage", Linear(GPU_FORMAT_R8_UNORM), kPage, {16, 1, 1}, 1, {{0, 0, 0}}, 16, 12},
        // CPU read-back: rows and slices on 64 bytes; the last row reaches a whole 16-pixel read chunk:
        // 64 + 2 x 64 + 192 bytes.
        {"rgba8 read-back 10x3x2", Linear(kRgba8), COBJ_SURFACE_USAGE_CPU_READBACK, {10, 3, 2}, 1, {{0, 64, 192}},
         384, 6},
        // Two planes: 16 rows of 16 luma bytes, then 8 rows of 8 chroma pairs.
        {"nv12 16x16", Linear(GPU_FORMAT_Y8_U8V8_420), 0, {16, 16, 1}, 2, {{0, 16, 0}, {256, 16, 0}}, 384, 0},
        // Read-back: rows of 64 bytes; luma over 16 read-chunk rows is 976 bytes, chroma starts on 64 bytes.
        {"nv12 read-back 16x16", Linear(GPU_FORMAT_Y8_U8V8_420), COBJ_SURFACE_USAGE_CPU_READBACK, {16, 16, 1}, 2,
         {{0, 64, 0}, {1024, 64, 0}}, 1488, 6},
        // ZFBC: 2x2 headers of 16 bytes, then 2x2 bodies of 1024 bytes; 4160 bytes go on pages.
        {"zfbc 32x32", Zfbc(kRgba8), 0, {32, 32, 1}, 2, {{0, 32, 0}, {64, 2048, 0}}, 4160, 12},
        {"zfbc 32x32x2", Zfbc(kRgba8), 0, {32, 32, 2}, 2, {{0, 32, 64}, {128, 2048, 4096}}, 8320, 12},
        // ETC2 in 16x16-pixel blocks of 128 bytes.
        {"etc2 20x20", Format(GPU_FORMAT_ETC2, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED), 0, {20, 20, 1}, 1,
         {{0, 256, 0}}, 512, 0},
        {"rgba8 3d", Linear(kRgba8), kPage, {4, 4, 3}, 1, {{0, 16, 64}}, 192, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cobj_surface_template *tmpl =
            New(c.dimensions.width, c.dimensions.height, c.dimensions.depth, c.format, c.usage);
        ASSERT_NE(tmpl, nullptr);
        const cobj_surface_instance *instance = Current(tmpl);
        EXPECT_EQ(cobjp_surface_instance_count_planes(instance), c.planes);
        // The size of the whole allocation is recorded in plane 0, also when there are two planes.
        EXPECT_EQ(instance->planes[0].size, c.total);
        EXPECT_EQ(instance->align_exp, c.align_exp);
        // The address has to honour the recorded exponent: with 12 the remainder by 4096 must be
        // 0. With 0 the check passes for every address.
        EXPECT_EQ(instance->planes[0].allocation.gpu_va % (1ull << c.align_exp), 0u);
        for (uint32_t p = 0; p < c.planes; ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(instance->planes[p].offset, c.plane[p].offset);
            EXPECT_EQ(instance->planes[p].row_stride, c.plane[p].row_stride);
            EXPECT_EQ(instance->planes[p].slice_stride, c.plane[p].slice_stride);
            // Planes differ by their offset alone; the address they name is the one of the shared
            // allocation.
            EXPECT_EQ(instance->planes[p].allocation.gpu_va, instance->planes[0].allocation.gpu_va);
        }
        // One allocation whatever the number of planes, counted with the exact size and not
        // rounded up to pages.
        EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_TEXTURE), std::make_pair(uint64_t{1}, c.total));
        cobj_template_release(&tmpl->base);
        // The count must be back at zero before the next case, whose own check expects to find
        // just one allocation.
        EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_TEXTURE), std::make_pair(uint64_t{0}, uint64_t{0}));
    }
}

// Formats, strides and sizes from applications: refused without anything left allocated or counted.
TEST_F(SurfaceTest, RefusedLayoutsLeaveNothingBehind)
{
    // Each size breaks one limit. A row of 0x20000000 pixels x 4 bytes is 2^31, one above the
    // largest int32_t. A slice of 32768 x 32768 x 4 bytes is 2^32 while its rows still fit. 16384
    // x 16384 x 4 x 64 is 2^36 bytes with both strides in range, so there it is the allocation
    // that fails. The second row and second slice matter, since a single one keeps stride 0.
    struct Case {
        const char *name;
        cobj_surface_format format;
        cobj_dimensions dimensions;
    } cases[] = {
        {"unsupported format", Format(kRgba8, 3), {16, 16, 1}},
        {"row stride beyond 31 bits", Linear(kRgba8), {0x20000000, 2, 1}},
        {"slice stride beyond 31 bits", Linear(kRgba8), {32768, 32768, 2}},
        {"too large to allocate", Linear(kRgba8), {16384, 16384, 64}},
        {"no pixels", Linear(kRgba8), {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the library directly because New() would report the expected null as a failure.
        EXPECT_EQ(cobj_surface_template_new(ctx_, kClass, c.dimensions.width, c.dimensions.height,
                                            c.dimensions.depth, &c.format, 0),
                  nullptr);
        EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_TEXTURE), std::make_pair(uint64_t{0}, uint64_t{0}));
    }
}

// A ZFBC header plane reads zero right after creation, also in a copy-on-write instance made over dirty memory;
// the instance is then marked with every channel defined and none cleared.
TEST_F(SurfaceTest, ZfbcHeadersStartClearedWithEveryChannelDefined)
{
    // 32x32 pixels give 2x2 header blocks of 16 bytes (64 bytes) followed by 2x2 bodies of 1024
    // bytes, 4160 bytes in all.
    cobj_surface_template *tmpl = New(32, 32, 1, Zfbc(kRgba8));
    ASSERT_NE(tmpl, nullptr);
    // Round 0 looks at the instance made together with the template, round 1 at the one that
    // replaced it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        cobj_surface_instance *instance = Current(tmpl);
        const uint8_t *header = Bytes(instance);
        for (uint32_t i = 0; i < 64; ++i)
            ASSERT_EQ(header[i], 0) << "header byte " << i;
        // The high four bits say which channels are defined, the low four which of them hold the
        // cleared value. 0xf0 is therefore all defined, none cleared.
        EXPECT_EQ(instance->cleared_state, 0xf0);
        EXPECT_EQ(cobj_surface_instance_get_crc_valid(instance), 0u);
        cobj_timestamp now;
        cobj_surface_instance_get_timestamp(instance, &now);
        // Each new instance of the template gets the next timestamp id, so the replacement is told
        // apart from the first one even where the counters are equal.
        EXPECT_EQ(now.id, round == 0 ? 1u : 2u);
        EXPECT_GT(now.counter, 0u);
        memset(Bytes(instance), 0xee, 4160); // what the next instance's memory must not show
        if (round == 0) {
            // Takes a reference, and has to do so before the replacement: otherwise the template
            // would drop the last one and the old contents could not be checked below.
            cobj_instance *held = cobj_template_get_current_instance(&tmpl->base);
            ASSERT_EQ(cobj_template_create_instance(&tmpl->base, nullptr), DRV_STATUS_OK);
            // The replaced instance keeps its memory and contents while held.
            EXPECT_FALSE(cobj_instance_is_current(held));
            EXPECT_EQ(Bytes(reinterpret_cast<cobj_surface_instance *>(held))[4159], 0xee);
            // Both instances are alive here, 2 x 4160 = 8320 bytes.
            EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_TEXTURE), std::make_pair(uint64_t{2}, uint64_t{8320}));
            // This was the last reference to the replaced instance, so its memory leaves the count
            // at once and only the current one remains.
            cobj_instance_release(held);
            EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_TEXTURE), std::make_pair(uint64_t{1}, uint64_t{4160}));
        }
    }
    // A copy-on-write instance keeps the layout.
    const cobj_surface_instance *instance = Current(tmpl);
    EXPECT_EQ(instance->planes[1].offset, 64u);
    EXPECT_EQ(instance->planes[1].row_stride, 2048);
    EXPECT_EQ(instance->align_exp, 12);
    cobj_template_release(&tmpl->base);
}

// Follows cleared_state through a chain of changes on one instance, each step starting from the
// state the step before left: 0, 0xff, 0xf9, 0x71, 0xf0. The steps cannot be reordered without
// working out the values again.
TEST_F(SurfaceTest, ChangeRecordsKeepTheClearedState)
{
    cobj_surface_template *tmpl = New(16, 16, 1, Linear(kRgba8));
    ASSERT_NE(tmpl, nullptr);
    cobj_surface_instance *instance = Current(tmpl);
    const uint32_t red[4] = {0xff, 0, 0, 0xff};
    // Differs from red by one in channel 0 only, enough to show that the value is compared and not
    // just the channel bits.
    const uint32_t other[4] = {0xfe, 0, 0, 0xff};
    EXPECT_TRUE(cobj_surface_instance_has_cleared_state(instance, 0, red)) << "an empty mask is always true";
    EXPECT_FALSE(cobj_surface_instance_has_cleared_state(instance, 0x1, red));
    // A new linear surface has no defined channel, unlike a ZFBC one, which starts at 0xf0 because
    // its headers are cleared.
    EXPECT_EQ(instance->cleared_state, 0);

    // A clear of every channel to red, with a valid CRC.
    cobj_surface_change clear = {COBJ_SURFACE_CRC_SET_VALID, 0xf, 0xf, 0xf, {0xff, 0, 0, 0xff}};
    // The three masks act as the channels touched, those defined afterwards and those that now
    // hold the value given last.
    cobj_timestamp before, after;
    cobj_surface_instance_changed(instance, &clear, &before, &after);
    // The two outputs bracket the change: the id stays that of the instance and the counter goes
    // up by one.
    EXPECT_EQ(before.id, 1u);
    EXPECT_EQ(after.counter, before.counter + 1);
    EXPECT_EQ(instance->cleared_state, 0xff);
    EXPECT_EQ(cobj_surface_instance_get_crc_valid(instance), 1u);
    EXPECT_TRUE(cobj_surface_instance_has_cleared_state(instance, 0xf, red));
    EXPECT_FALSE(cobj_surface_instance_has_cleared_state(instance, 0x1, other));

    // Green and blue written without a value: they stay defined but no longer hold the cleared value.
    cobj_surface_change write = {COBJ_SURFACE_CRC_KEEP, 0x6, 0x6, 0, {}};
    cobj_surface_instance_changed(instance, &write, nullptr, nullptr);
    // Channels 1 and 2 (mask 0x6) lose their low bits, so 0xf becomes 0x9, while the high four
    // bits stay 0xf.
    EXPECT_EQ(instance->cleared_state, 0xf9);
    EXPECT_EQ(cobj_surface_instance_get_crc_valid(instance), 1u);
    EXPECT_TRUE(cobj_surface_instance_has_cleared_state(instance, 0x9, red));
    // Mask 0x3 asks for channels 0 and 1. Channel 0 still holds red but channel 1 was overwritten,
    // and one missing channel makes the whole answer false.
    EXPECT_FALSE(cobj_surface_instance_has_cleared_state(instance, 0x3, red));

    // Alpha made undefined; a change without a record is a CPU write of everything with the CRC invalid.
    cobj_surface_change undefined = {COBJ_SURFACE_CRC_KEEP, 0x8, 0x0, 0x8, {}};
    cobj_surface_instance_changed(instance, &undefined, nullptr, nullptr);
    // Bit 3 goes from both halves: 0xf9 becomes 0x71. The last mask also names alpha, but a
    // channel that is not defined cannot count as cleared.
    EXPECT_EQ(instance->cleared_state, 0x71);
    cobj_surface_instance_changed(instance, nullptr, nullptr, nullptr);
    EXPECT_EQ(instance->cleared_state, 0xf0);
    EXPECT_EQ(cobj_surface_instance_get_crc_valid(instance), 0u);
    EXPECT_FALSE(cobj_surface_instance_has_cleared_state(instance, 0x1, red));

    // Contents copies carry the cleared state along.
    cobj_surface_instance_changed(instance, &clear, nullptr, nullptr);
    // The clear was applied once more just above because the change without a record had left
    // 0xf0, with no cleared channel that a copy could carry.
    cobj_surface_template *copy = New(16, 16, 1, Linear(kRgba8));
    memset(Bytes(instance), 0x5a, 1024);
    ASSERT_EQ(cobj_instance_copy_contents(&instance->base, &Current(copy)->base, nullptr), DRV_STATUS_OK);
    // 16 rows of 64 bytes make 1024 bytes, so this is the last one and shows that the copy reached
    // the end.
    EXPECT_EQ(Bytes(Current(copy))[1023], 0x5a);
    EXPECT_TRUE(cobj_surface_instance_has_cleared_state(Current(copy), 0xf, red));
    cobj_template_release(&copy->base);
    cobj_template_release(&tmpl->base);
}

// Wraps memory owned by the caller in a template, once tracked and once untracked, and compares
// how each starts, how it reacts to a change and what the release callback is given.
TEST_F(SurfaceTest, UntrackedExternalSurfacesKeepNoTimestampsAndStartDefined)
{
    cmem_heap *heap;
    ASSERT_EQ(cobjp_allocators_get_heap(&heap, ctx_, kClass), DRV_STATUS_OK);
    // Filled in by the callback through its data pointer. It is declared outside the loop, so it
    // outlives both templates and its call count runs on from one to the next.
    struct Released {
        int calls = 0;
        uint32_t planes = 0;
        bool crc = false;
    } released;
    // Captures nothing, so that it converts to the plain function pointer in the external record;
    // its state arrives through data instead. The caller's allocations are freed here and nowhere
    // else in the test.
    auto release = [](uint32_t planes, cobj_surface_plane *records, cobj_surface_crc_plane *crc, void *data) {
        Released *r = static_cast<Released *>(data);
        ++r->calls;
        r->planes = planes;
        r->crc = crc != nullptr;
        for (uint32_t i = 0; i < planes; ++i)
            cmem_heap_free(&records[i].allocation);
        if (crc)
            cmem_heap_free(&crc->allocation);
    };
    for (bool untracked : {false, true}) {
        SCOPED_TRACE(untracked);
        cobj_surface_plane planes[2] = {};
        for (cobj_surface_plane &plane : planes) {
            // The last argument is the alignment as a power of two: 12 puts the plane on a
            // 4096-byte page. The CRC plane below asks for 3, which is 8 bytes.
            ASSERT_EQ(cmem_heap_alloc(heap, &plane.allocation, 4096, 12), 0);
            plane.size = 4096;
            // Fits both planes: 16 luma bytes, or 8 chroma pairs of 2 bytes, per row.
            plane.row_stride = 16;
        }
        cobj_surface_crc_plane crc = {};
        ASSERT_EQ(cmem_heap_alloc(heap, &crc.allocation, 64, 3), 0);
        crc.size = 64;
        // A surface 16 pixels wide has one 16-pixel tile per row, and one entry of 8 bytes fills
        // the row.
        crc.row_bytes = 8;
        crc.entry_bytes = 8;
        cobj_surface_external external = {Linear(GPU_FORMAT_Y8_U8V8_420), 0, untracked, planes, &crc, release,
                                          &released};
        cobj_surface_template *tmpl = cobj_surface_template_new_external(ctx_, 16, 16, 1, &external);
        ASSERT_NE(tmpl, nullptr);
        cobj_surface_instance *instance = Current(tmpl);
        EXPECT_FALSE(cobj_surface_template_has_copy_on_write(tmpl));
        // Id 0 stands for an instance without timestamps; tracked ones start at 1.
        EXPECT_EQ(instance->base.timestamp_id, untracked ? 0u : 1u);
        // Changes of an untracked surface are not recorded, so it has to count as fully defined
        // from the start. The tracked one begins with nothing defined, like a new linear surface.
        EXPECT_EQ(instance->cleared_state, untracked ? 0xf0 : 0);
        EXPECT_EQ(instance->planes[1].allocation.gpu_va, planes[1].allocation.gpu_va);
        // The caller's CRC plane serves entries of 8 bytes for a 16-pixel-wide row; wider rows it cannot.
        cobj_surface_crc_plane got;
        EXPECT_EQ(cobj_surface_instance_get_crc_plane(instance, &got, 8), DRV_STATUS_OK);
        EXPECT_EQ(got.allocation.gpu_va, crc.allocation.gpu_va);
        // One tile with entries of 16 bytes needs a 16-byte row and the caller's plane has 8. No
        // plane of its own is made in its place: the call fails.
        EXPECT_EQ(cobj_surface_instance_get_crc_plane(instance, &got, 16), DRV_STATUS_FAILED);
        // A change of an untracked surface leaves its state alone.
        cobj_surface_change clear = {COBJ_SURFACE_CRC_KEEP, 0xf, 0xf, 0xf, {1, 2, 3, 4}};
        cobj_surface_instance_changed(instance, &clear, nullptr, nullptr);
        EXPECT_EQ(instance->cleared_state, untracked ? 0xf0 : 0xff);
        // Memory brought in by the caller is not charged to the texture channel.
        EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_TEXTURE), std::make_pair(uint64_t{0}, uint64_t{0}));
        // Taken relative to the earlier count because the second round continues from the first.
        const int before = released.calls;
        cobj_template_release(&tmpl->base);
        EXPECT_EQ(released.calls, before + 1);
        EXPECT_EQ(released.planes, 2u);
        EXPECT_TRUE(released.crc);
    }
    // With an unsupported format creation fails. The record names no callback and its plane owns
    // no memory, so there is nothing to give back.
    cobj_surface_format unsupported = Format(kRgba8, 3);
    cobj_surface_plane plane = {};
    cobj_surface_external external = {unsupported, 0, false, &plane, nullptr, nullptr, nullptr};
    EXPECT_EQ(cobj_surface_template_new_external(ctx_, 16, 16, 1, &external), nullptr);
}

// Planes in imported memory: the surface names their kernel handles, and an image over it counts them.
TEST_F(SurfaceTest, ImportedPlanesGiveTheirHandles)
{
    // Four pages of anonymous shared memory stand in for a buffer from another process or driver.
    int buffer = memfd_create("imported", MFD_CLOEXEC);
    ASSERT_GE(buffer, 0);
    ASSERT_EQ(ftruncate(buffer, 4 * 4096), 0);
    uint64_t pages = 0;
    const base_mem_handle handle = base_mem_import(&ctx_->base, BASE_MEM_IMPORT_TYPE_DESCRIPTOR, &buffer, 0xf, &pages);
    // The import has to keep the memory alive by itself: the descriptor is closed before the
    // handle is first used.
    close(buffer);
    ASSERT_NE(handle, 0u);
    cmem_heap imported;
    ASSERT_EQ(cmem_heap_external_init(&imported, ctx_, handle, pages), 0);
    cobj_surface_plane planes[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        // Takes pages 1 and 3 of the four (offsets 4096 and 12288). Neither plane starts at the
        // beginning of the import, and a gap lies between them.
        ASSERT_EQ(cmem_heap_external_partition(&imported, &planes[i].allocation, 4096 * (1 + 2 * i), 4096), 0);
        planes[i].size = 4096;
        planes[i].row_stride = 16;
    }
    cmem_heap *own;
    // The CRC plane comes from the context's own heap, which gives a surface of mixed origin:
    // import_count must be 2 and not 3.
    ASSERT_EQ(cobjp_allocators_get_heap(&own, ctx_, kClass), DRV_STATUS_OK);
    cobj_surface_crc_plane crc = {};
    ASSERT_EQ(cmem_heap_alloc(own, &crc.allocation, 64, 3), 0);
    crc.row_bytes = 8;
    auto release = [](uint32_t count, cobj_surface_plane *records, cobj_surface_crc_plane *crc, void *) {
        for (uint32_t i = 0; i < count; ++i)
            cmem_heap_free(&records[i].allocation);
        cmem_heap_free(&crc->allocation);
    };
    const cobj_surface_external external = {Linear(GPU_FORMAT_Y8_U8V8_420), 0, false, planes, &crc, release,
                                            nullptr};
    cobj_surface_template *tmpl = cobj_surface_template_new_external(ctx_, 16, 16, 1, &external);
    ASSERT_NE(tmpl, nullptr);
    cobj_surface_instance *instance = Current(tmpl);
    EXPECT_EQ(instance->base.import_count, 2u) << "two planes imported, the CRC plane not";
    // Each pair is a handle address and the GPU address of the plane in it. Both planes report the
    // same handle, since they were cut from one import.
    uint64_t pairs[4][2] = {};
    EXPECT_EQ(cobj_surface_instance_get_import_handles(instance, pairs, 4), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pairs[i][0], base_mem_handle_address(handle));
        EXPECT_EQ(pairs[i][1], planes[i].allocation.gpu_va);
    }
    // Only as many pairs as were returned are written; the rest of the caller's array keeps its
    // zeros.
    EXPECT_EQ(pairs[2][0], 0u);
    uint64_t handles[4] = {};
    // Returns how many handles there are, 2, even when the capacity is 1, and writes no more than
    // the capacity. A caller can tell from a larger result that its array was too short.
    EXPECT_EQ(cobj_instance_get_import_handles(&instance->base, handles, 1), 2u);
    EXPECT_EQ(handles[0], base_mem_handle_address(handle));
    EXPECT_EQ(handles[1], 0u) << "the capacity holds";

    cobj_image_template *image = nullptr;
    const cobj_dimensions dimensions = {16, 16, 1};
    // Two surface slots, both filled below with the same instance.
    ASSERT_EQ(cobj_image_template_new(&image, ctx_, 0, &dimensions, &external.format, 1, 2), DRV_STATUS_OK);
    cobj_image_template_set_surface(image, 0, instance);
    cobj_image_template_set_surface(image, 1, instance);
    cobj_image_instance *read = cobj_image_template_get_read_instance(image);
    ASSERT_NE(read, nullptr);
    // Two slots with two imported planes each give 4. The same handle is listed for every use and
    // duplicates are not merged.
    EXPECT_EQ(cobj_instance_get_import_handles(&read->base, handles, 4), 4u);
    EXPECT_EQ(handles[3], base_mem_handle_address(handle));
    // Order matters from here on: the read instance and the image let go of the surface first,
    // then the surface's release callback frees the partitions, and only then may the heap over
    // the import and the import itself go.
    cobj_instance_release(&read->base);
    cobj_template_release(&image->base);
    cobj_template_release(&tmpl->base);
    cmem_heap_term(&imported);
    base_mem_free(&ctx_->base, handle, pages);
}

// The CRC plane is made on first request, handed out again for the same entry size and replaced
// when the size changes.
TEST_F(SurfaceTest, CrcPlaneIsMadeOnceForItsEntrySize)
{
    cobj_surface_template *tmpl = New(40, 20, 1, Linear(kRgba8));
    ASSERT_NE(tmpl, nullptr);
    cobj_surface_instance *instance = Current(tmpl);
    // Marks the CRC valid before any plane exists, so that the check further down can show that
    // making the plane takes the mark away.
    cobj_surface_change valid = {COBJ_SURFACE_CRC_SET_VALID, 0, 0, 0, {}};
    cobj_surface_instance_changed(instance, &valid, nullptr, nullptr);
    cobj_surface_crc_plane first, again, wider;
    ASSERT_EQ(cobj_surface_instance_get_crc_plane(instance, &first, 8), DRV_STATUS_OK);
    // 3 x 2 tiles of 16x16 pixels.
    EXPECT_EQ(first.row_bytes, 24u);
    EXPECT_EQ(first.total_entries, 6u);
    EXPECT_EQ(first.size, 48u);
    EXPECT_EQ(first.reserved[0] | first.reserved[1], 0u);
    // A plane that was just made holds no CRC of the contents, so the mark set earlier must not
    // survive.
    EXPECT_EQ(cobj_surface_instance_get_crc_valid(instance), 0u);
    EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_CRC_BUFFER), std::make_pair(uint64_t{1}, uint64_t{48}));
    ASSERT_EQ(cobj_surface_instance_get_crc_plane(instance, &again, 8), DRV_STATUS_OK);
    EXPECT_EQ(again.allocation.gpu_va, first.allocation.gpu_va);
    // Entries of 16 bytes do not match the 8-byte plane, so a new one of 6 x 16 = 96 bytes takes
    // its place. The count below stays at one allocation, hence the address in "first" must not be
    // used any more.
    ASSERT_EQ(cobj_surface_instance_get_crc_plane(instance, &wider, 16), DRV_STATUS_OK);
    EXPECT_EQ(wider.size, 96u);
    EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_CRC_BUFFER), std::make_pair(uint64_t{1}, uint64_t{96}));
    EXPECT_EQ(cobj_surface_instance_get_crc_plane(instance, &wider, 0), DRV_STATUS_FAILED);
    cobj_template_release(&tmpl->base);
    // The plane belongs to the instance and goes with it; no separate release is needed.
    EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_CRC_BUFFER), std::make_pair(uint64_t{0}, uint64_t{0}));
}

// Region editors cover exactly the bytes of the region's blocks, and their pixel array starts at its first
// block; the origin is left as its remainder within that block.
TEST_F(SurfaceTest, RegionEditorsCoverTheRegionsBlocks)
{
    // Read-back usage gives rows of 64 bytes although 10 pixels fill only 40, so a mix-up of row
    // width and row stride would show in the offsets.
    cobj_surface_template *linear = New(10, 3, 2, Linear(kRgba8), COBJ_SURFACE_USAGE_CPU_READBACK);
    cobj_surface_template *etc2 = New(20, 20, 1, Format(GPU_FORMAT_ETC2, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED));
    cobj_surface_template *raw10 = New(64, 4, 1, Linear(GPU_FORMAT_RAW10));
    ASSERT_TRUE(linear && etc2 && raw10);
    // The length runs from the first byte of the first block to the last byte of the last one. For
    // the first case that is one row step of 64 and 3 pixels x 4 bytes, 76. For the one-row case
    // it is one slice step of 192 and 40 bytes, 232.
    struct Case {
        const char *name;
        cobj_surface_template *tmpl;
        cobj_dimensions origin, size;
        uint64_t offset, length; // of the range within the allocation
        cobj_dimensions remainder;
        // Pixel arrays count blocks and rows in bits but slices in bytes: 64 bytes of row are 512
        // here, while the slice stride stays 192. A region of a single block row gets row stride
        // 0.
        int32_t bits_per_block, row_stride_bits, slice_stride;
    } cases[] = {
        // Rows of 64 bytes, slices of 192: pixel (2, 1, 1) is at 192 + 64 + 8.
        {"linear", linear, {2, 1, 1}, {3, 2, 1}, 264, 76, {0, 0, 0}, 32, 512, 192},
        {"linear one row", linear, {0, 2, 0}, {10, 1, 2}, 128, 232, {0, 0, 0}, 32, 0, 192},
        // One 16x16 block of 128 bytes per 256 bytes of row; pixel (17, 3) lies in block (1, 0).
        {"etc2", etc2, {17, 3, 0}, {2, 2, 1}, 128, 128, {1, 3, 0}, 1024, 0, 0},
        {"etc2 two block rows", etc2, {0, 15, 0}, {20, 2, 1}, 0, 512, {0, 15, 0}, 1024, 2048, 0},
        // 10-bit clumps of four pixels: runs of four clumps (16 pixels) fill 5 bytes; a row is 20 bytes.
        {"raw10", raw10, {20, 1, 0}, {8, 2, 1}, 25, 25, {4, 0, 0}, 40, 160, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cobj_surface_instance *instance = Current(c.tmpl);
        // The call overwrites the origin with the remainder inside the first block, so it works on
        // a copy. For pixel 20 in the RAW10 case, runs of 16 pixels leave 4.
        cobj_dimensions origin = c.origin;
        cobj_pixel_array pixels;
        cobj_editor *editor = nullptr;
        ASSERT_EQ(cobj_surface_instance_subregion_editor_new(instance, 0, &pixels, &origin, &c.size, &editor),
                  DRV_STATUS_OK);
        uint64_t length;
        uint8_t *start = static_cast<uint8_t *>(cobj_editor_get_address_range(editor, &length));
        EXPECT_EQ(start, Bytes(instance) + c.offset);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(origin.width, c.remainder.width);
        EXPECT_EQ(origin.height, c.remainder.height);
        EXPECT_EQ(origin.depth, c.remainder.depth);
        EXPECT_EQ(pixels.address, start);
        EXPECT_EQ(pixels.bits_per_block, c.bits_per_block);
        EXPECT_EQ(pixels.row_stride, c.row_stride_bits);
        EXPECT_EQ(pixels.slice_stride, c.slice_stride);
        EXPECT_EQ(pixels.format.word[0], instance->format.word[0]);
        // Closes the editor before the next case opens another one, possibly on the same surface.
        cobj_editor_delete(editor);
    }
    cobj_editor *editor = nullptr;
    cobj_dimensions origin = {0, 0, 0};
    // A linear RGBA8 surface has plane 0 only. The refusal also has to leave the editor null, so
    // that a caller has nothing to delete.
    EXPECT_EQ(cobj_surface_instance_editor_new(Current(linear), 1, nullptr, &editor), DRV_STATUS_FAILED);
    EXPECT_EQ(editor, nullptr);
    // Regions beyond the allocation, also ones whose ends do not fit 32 bits, are not mapped.
    const cobj_dimensions beyond[][2] = {
        {{0, 0, 0}, {10, 3, 100}},
        {{UINT32_MAX, UINT32_MAX, UINT32_MAX}, {UINT32_MAX, UINT32_MAX, UINT32_MAX}},
        {{0, 0, 0}, {UINT32_MAX, UINT32_MAX, UINT32_MAX}},
        {{UINT32_MAX, 0, 0}, {2, 1, 1}},
    };
    for (const auto &region : beyond) {
        // Set anew for each region, because origin is an in and out argument.
        origin = region[0];
        cobj_pixel_array pixels;
        EXPECT_NE(cobj_surface_instance_subregion_editor_new(Current(linear), 0, &pixels, &origin, &region[1],
                                                             &editor),
                  DRV_STATUS_OK);
        EXPECT_EQ(editor, nullptr);
    }
    for (cobj_surface_template *tmpl : {linear, etc2, raw10})
        cobj_template_release(&tmpl->base);
}

// A row stride whose bit count does not fit 32 bits cannot be described by a pixel array, but the bytes can still
// be edited.
TEST_F(SurfaceTest, HugeRowStridesCannotGiveAPixelArray)
{
    cmem_heap *heap;
    ASSERT_EQ(cobjp_allocators_get_heap(&heap, ctx_, kClass), DRV_STATUS_OK);
    cobj_surface_plane plane = {};
    // 0x10000000 bytes are 2^31 bits, one more than an int32_t can hold, whereas the byte stride
    // itself fits easily.
    const int32_t stride = 0x10000000;
    // One stride plus a page holds both rows: the second starts one stride in and needs only 16
    // bytes.
    ASSERT_EQ(cmem_heap_alloc(heap, &plane.allocation, (uint64_t)stride + 4096, 12), 0);
    plane.size = (uint64_t)stride + 4096;
    // Both directions run over the same allocation. A negative stride stores the rows bottom to
    // top and is refused in the same way.
    for (int32_t sign : {1, -1}) {
        SCOPED_TRACE(sign);
        cobj_surface_plane record = plane;
        record.row_stride = sign * stride;
        // With a negative stride row 0 has to start one stride into the memory, so that row 1
        // lands at offset 0 and not before the allocation.
        record.offset = sign < 0 ? (uint64_t)stride : 0;
        // No release callback: the memory is shared by both rounds and freed by the test at the
        // end, after both templates are gone.
        cobj_surface_external external = {Linear(GPU_FORMAT_R8_UNORM), 0, false, &record, nullptr, nullptr,
                                          nullptr};
        cobj_surface_template *tmpl = cobj_surface_template_new_external(ctx_, 16, 2, 1, &external);
        ASSERT_NE(tmpl, nullptr);
        cobj_surface_instance *instance = Current(tmpl);
        cobj_pixel_array pixels;
        cobj_editor *editor = nullptr;
        const cobj_dimensions two_rows = {16, 2, 1}, one_row = {16, 1, 1};
        cobj_dimensions origin = {0, 0, 0};
        EXPECT_EQ(cobj_surface_instance_subregion_editor_new(instance, 0, &pixels, &origin, &two_rows, &editor),
                  (drv_status)COBJ_STATUS_REGION_NOT_ADDRESSABLE);
        EXPECT_EQ(editor, nullptr);
        // One row alone needs no stride, so the pixel array can describe it and reports 0. Row 1
        // lies at the stride when going down and at 0 when going up.
        origin = {0, 1, 0};
        ASSERT_EQ(cobj_surface_instance_subregion_editor_new(instance, 0, &pixels, &origin, &one_row, &editor),
                  DRV_STATUS_OK);
        EXPECT_EQ(pixels.row_stride, 0);
        EXPECT_EQ(pixels.address, Bytes(instance) + (sign > 0 ? stride : 0));
        cobj_editor_delete(editor);
        origin = {0, 0, 0};
        // Without a pixel array to fill, the bit count of the stride no longer matters and the
        // whole range can be mapped. The origin was reset just before because the previous call
        // may have changed it.
        ASSERT_EQ(cobj_surface_instance_subregion_editor_new(instance, 0, nullptr, &origin, &two_rows, &editor),
                  DRV_STATUS_OK);
        uint64_t length;
        cobj_editor_get_address_range(editor, &length);
        // From the lower row's first byte to the upper row's last: one stride and 16 bytes, the
        // same for both directions.
        EXPECT_EQ(length, (uint64_t)stride + 16);
        cobj_editor_delete(editor);
        cobj_template_release(&tmpl->base);
    }
    cmem_heap_free(&plane.allocation);
}

// Builds the expected 32 bytes by hand for each kind of surface and compares them with what the
// library writes.
TEST_F(SurfaceTest, AttributeBufferDescriptorsOfInstancesAndLayers)
{
    cobj_surface_template *blocks = New(32, 32, 1, Format(kRgba8, GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED));
    cobj_surface_template *volume = New(4, 4, 3, Linear(kRgba8));
    cobj_surface_template *zfbc = New(32, 32, 1, Zfbc(kRgba8));
    ASSERT_TRUE(blocks && volume && zfbc);
    // Layer -1 describes the whole surface. A single layer moves the address, 2 x 64 = 128 for
    // layer 2, and sets the depth to 1, but keeps the size of the whole surface, 192. For ZFBC the
    // elements are the 16-byte headers and the row stride is that of the header plane, with the
    // size again covering everything.
    struct Case {
        const char *name;
        cobj_surface_template *tmpl;
        int32_t layer;
        uint32_t type, address_offset, element_stride, size, width, height, depth;
        int32_t row_stride, slice_stride;
    } cases[] = {
        {"u-interleaved", blocks, -1, 6, 0, 4, 4096, 32, 32, 1, 2048, 0},
        {"linear 3d", volume, -1, 5, 0, 4, 192, 4, 4, 3, 16, 64},
        {"linear layer 2", volume, 2, 5, 128, 4, 192, 4, 4, 1, 16, 64},
        {"zfbc", zfbc, -1, 0, 0, 16, 4160, 32, 32, 1, 32, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const cobj_surface_instance *instance = Current(c.tmpl);
        cobj_attribute_buffer_descriptor abd;
        // Filled with a pattern first, so that a field the call leaves unwritten shows up in the
        // comparison.
        memset(&abd, 0xcc, sizeof abd);
        cobj_surface_instance_create_abd(instance, &abd, c.layer);
        const uint64_t address = instance->planes[0].allocation.gpu_va + c.address_offset;
        uint8_t expected[32] = {};
        // The type shares the word with the address and sits in its low bits. ORing works because
        // these surfaces are page-aligned and the layer offset of 128 leaves those bits zero.
        Put32(expected, 0, (uint32_t)address | c.type);
        Put32(expected, 4, (uint32_t)(address >> 32));
        Put32(expected, 8, c.element_stride);
        Put32(expected, 12, c.size);
        Put16(expected, 16, 0x20);
        // Dimensions are stored minus one: a width of 32 is written as 31 and a depth of 1 as 0.
        Put16(expected, 18, c.width - 1);
        Put16(expected, 20, c.height - 1);
        Put16(expected, 22, c.depth - 1);
        Put32(expected, 24, (uint32_t)c.row_stride);
        Put32(expected, 28, (uint32_t)c.slice_stride);
        EXPECT_EQ(memcmp(&abd, expected, 32), 0);
    }
    for (cobj_surface_template *tmpl : {blocks, volume, zfbc})
        cobj_template_release(&tmpl->base);
}

// Members of an array are read by the GPU at the array's address plus index x stride; the descriptor shows them
// as one 3D buffer or one member alone.
TEST_F(SurfaceTest, ArrayMembersLieAtEqualDistancesInOneGpuRange)
{
    std::vector<cobj_surface_template *> templates;
    std::vector<cobj_surface_instance *> members;
    for (int i = 0; i < 3; ++i) {
        // The array maps its members a second time at a range of its own, so they are made in the
        // class whose memory can be aliased.
        templates.push_back(New(32, 32, 1, Linear(kRgba8), kPage, kMappedClass));
        ASSERT_NE(templates.back(), nullptr);
        members.push_back(Current(templates.back()));
        // Every member gets its own byte value over all of its 32 x 32 x 4 = 4096 bytes, which
        // shows later which member an address really reaches.
        std::vector<uint8_t> fill(4096, (uint8_t)(0x10 + i));
        ASSERT_EQ(plat_model_gpu_write(members.back()->planes[0].allocation.gpu_va, fill.data(), fill.size()), 0);
    }
    // Puts an empty slot at index 1. The fills then stand at 0x10, none, 0x11 and 0x12 for the
    // indices 0 to 3.
    members.insert(members.begin() + 1, nullptr);
    cobj_surface_array *array = nullptr;
    ASSERT_EQ(cobj_surface_array_new(&array, members.data(), 4), DRV_STATUS_OK);
    uint64_t base, stride;
    cobjp_surface_array_get_memory(array, &base, &stride);
    EXPECT_EQ(cobjp_surface_array_get_count(array), 4u);
    // The distance may be larger than a member, so offsets are always computed from the stride
    // returned and not from 4096.
    EXPECT_GE(stride, 4096u);
    // Index 1 is left out because nothing is mapped there for the test to compare.
    for (uint32_t i : {0u, 2u, 3u}) {
        uint8_t first = 0, last = 0;
        ASSERT_EQ(plat_model_gpu_read(base + i * stride, &first, 1), 0);
        ASSERT_EQ(plat_model_gpu_read(base + i * stride + 4095, &last, 1), 0);
        // Behind the empty slot the index is one ahead of the fill number: index 2 holds 0x11 and
        // index 3 holds 0x12.
        const uint8_t expected = (uint8_t)(0x10 + (i == 0 ? 0 : i - 1));
        EXPECT_EQ(first, expected) << "member " << i;
        EXPECT_EQ(last, expected) << "member " << i;
    }
    // An empty slot and an index past the end give the same answer, null.
    EXPECT_EQ(cobj_surface_array_get_surface(array, 1), nullptr);
    EXPECT_EQ(cobj_surface_array_get_surface(array, 4), nullptr);
    // Returns a reference of the caller's own, which is why it is released below although the
    // array still holds the member.
    cobj_surface_instance *member = cobj_surface_array_get_surface(array, 2);
    EXPECT_EQ(member, members[2]);
    cobj_instance_release(&member->base);

    cobj_attribute_buffer_descriptor abd;
    uint8_t expected[32] = {};
    cobj_surface_array_create_abd(array, &abd, -1);
    Put32(expected, 0, (uint32_t)base | 5);
    Put32(expected, 8, 4);
    // The empty slot counts too: size and depth cover 4 members, with the depth stored as 3.
    Put32(expected, 12, (uint32_t)(4 * stride));
    Put16(expected, 16, 0x20);
    Put16(expected, 18, 31);
    Put16(expected, 20, 31);
    Put16(expected, 22, 3);
    Put32(expected, 24, 128);
    Put32(expected, 28, (uint32_t)stride);
    EXPECT_EQ(memcmp(&abd, expected, 32), 0);
    // For a single member only address, size and depth change. The remaining bytes of "expected"
    // are reused from above, so this part depends on the whole-array part before it.
    cobj_surface_array_create_abd(array, &abd, 2);
    Put32(expected, 0, (uint32_t)(base + 2 * stride) | 5);
    Put32(expected, 12, (uint32_t)stride);
    Put16(expected, 22, 0);
    EXPECT_EQ(memcmp(&abd, expected, 32), 0);

    // The array holds its members: their memory stays after the templates go.
    for (cobj_surface_template *tmpl : templates)
        cobj_template_release(&tmpl->base);
    // Index 3 is the third surface, filled with 0x12. With its template gone, the array alone
    // keeps this memory readable.
    uint8_t byte = 0;
    ASSERT_EQ(plat_model_gpu_read(base + 3 * stride + 7, &byte, 1), 0);
    EXPECT_EQ(byte, 0x12);
    cobj_surface_array_release(array);
}

// Asks cobj_surface_array_can_create about each list and checks that cobj_surface_array_new
// refuses the same ones.
TEST_F(SurfaceTest, ArraysRefuseMembersTheyCannotHold)
{
    cobj_surface_template *page = New(32, 32, 1, Linear(kRgba8));
    cobj_surface_template *other = New(32, 16, 1, Linear(kRgba8));
    cobj_surface_template *nv12 = New(64, 64, 1, Linear(GPU_FORMAT_Y8_U8V8_420));
    cobj_surface_template *small = New(4, 4, 1, Linear(kRgba8), 0);
    ASSERT_TRUE(page && other && nv12 && small);
    // One real member followed by empty slots is enough to reach the limit without making more
    // than a thousand surfaces.
    std::vector<cobj_surface_instance *> many(COBJ_SURFACE_ARRAY_MAX_MEMBERS + 1, nullptr);
    many[0] = Current(page);
    // Small surfaces without page alignment share pages with their neighbours.
    std::vector<cobj_surface_template *> smalls = {small};
    // Which small surface starts inside a page depends on the allocator, so more are made until
    // the last one does. Surfaces of 64 bytes share pages, which ends the loop.
    while (Current(smalls.back())->planes[0].allocation.gpu_va % 4096 == 0) {
        smalls.push_back(New(4, 4, 1, Linear(kRgba8), 0));
        ASSERT_NE(smalls.back(), nullptr);
    }
    struct Case {
        const char *name;
        std::vector<cobj_surface_instance *> members;
        bool can;
    } cases[] = {
        {"one", {Current(page)}, true},
        {"empty list", {}, false},
        {"only empty members", {nullptr, nullptr}, false},
        {"different height", {Current(page), Current(other)}, false},
        {"two planes", {Current(nv12)}, false},
        {"unaligned", {Current(smalls.back())}, false},
        {"1536 members", std::vector<cobj_surface_instance *>(many.begin(), many.end() - 1), true},
        {"1537 members", many, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cobj_surface_array_can_create(c.members.data(), (uint32_t)c.members.size()), c.can);
        if (c.can)
            continue;
        // Starts as a pointer that is not null and must never be followed, so that the check below
        // proves the failed call sets it to null.
        cobj_surface_array *array = reinterpret_cast<cobj_surface_array *>(1);
        EXPECT_EQ(cobj_surface_array_new(&array, c.members.data(), (uint32_t)c.members.size()), DRV_STATUS_FAILED);
        EXPECT_EQ(array, nullptr);
    }
    // The first entry of this list is "small", so it is released here and left out of the loop
    // after it.
    for (cobj_surface_template *tmpl : smalls)
        cobj_template_release(&tmpl->base);
    for (cobj_surface_template *tmpl : {page, other, nv12})
        cobj_template_release(&tmpl->base);
}

// A template made from an existing instance holds the same memory and does not copy it; the memory
// goes only when the last of the three holders lets go.
TEST_F(SurfaceTest, TemplatesFromInstancesShareThem)
{
    cobj_surface_template *tmpl = New(8, 8, 1, Linear(kRgba8));
    ASSERT_NE(tmpl, nullptr);
    // Unlike Current(), this takes a reference, which the test returns near the end.
    cobj_surface_instance *instance = cobj_surface_template_get_current_instance(tmpl);
    cobj_surface_template *wrapper = cobj_surface_template_new_from_instance(ctx_, instance);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_FALSE(cobj_surface_template_has_copy_on_write(wrapper));
    EXPECT_TRUE(cobj_surface_template_has_copy_on_write(tmpl));
    // Copy-on-write is a setting of each template. The wrapper starts without it while the
    // original still has it, until it is switched off here.
    cobj_surface_template_disable_copy_on_write(tmpl);
    EXPECT_FALSE(cobj_surface_template_has_copy_on_write(tmpl));
    cobj_dimensions dimensions;
    cobj_surface_template_get_dimensions(wrapper, &dimensions);
    EXPECT_EQ(dimensions.width, 8u);
    EXPECT_FALSE(cobj_surface_template_is_used_by_egl(wrapper));
    cobj_surface_template_set_used_by_egl(wrapper, true);
    EXPECT_TRUE(cobj_surface_template_is_used_by_egl(wrapper));
    // The template that made the memory goes first, yet one allocation must remain: the wrapper
    // and the reference taken above still hold it.
    cobj_template_release(&tmpl->base);
    EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_TEXTURE).first, 1u) << "the wrapper and the caller hold the instance";
    cobj_instance_release(&instance->base);
    cobj_template_release(&wrapper->base);
    EXPECT_EQ(Counted(CCTX_MEMORY_CHANNEL_TEXTURE).first, 0u);
}

// Threads replacing the instance of a locked template while others read its current instance and dimensions.
TEST_F(SurfaceTest, LockedTemplatesReplaceInstancesUnderReaders)
{
    cobj_surface_template *tmpl = New(16, 16, 1, Zfbc(kRgba8));
    ASSERT_NE(tmpl, nullptr);
    // Has to come before the first thread starts, since replacing and reading the current instance
    // at the same time relies on the template's lock.
    ASSERT_EQ(cobj_template_enable_locking(&tmpl->base), DRV_STATUS_OK);
    std::vector<std::thread> threads;
    // Threads 0 and 2 replace the instance 50 times each; threads 1 and 3 read it.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([tmpl, t] {
            for (int i = 0; i < 50; ++i) {
                if (t % 2 == 0) {
                    EXPECT_EQ(cobj_template_create_instance(&tmpl->base, nullptr), DRV_STATUS_OK);
                } else {
                    // The reference keeps this instance's memory in place even when another thread
                    // replaces it straight afterwards. Current() would give no such hold.
                    cobj_surface_instance *instance = cobj_surface_template_get_current_instance(tmpl);
                    // Holds for whichever instance is caught: ZFBC headers are cleared before an
                    // instance becomes current and no thread here writes to the memory.
                    EXPECT_EQ(Bytes(instance)[0], 0);
                    cobj_surface_instance_changed(instance, nullptr, nullptr, nullptr);
                    EXPECT_EQ(cobj_surface_template_get_width(tmpl), 16u);
                    cobj_instance_release(&instance->base);
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // The first instance counts as 1 and the two replacing threads add 2 x 50. A lost update under
    // contention would leave a smaller number.
    EXPECT_EQ(tmpl->base.serial, 101u);
    cobj_template_release(&tmpl->base);
}

} // namespace
