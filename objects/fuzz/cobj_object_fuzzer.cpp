// Surfaces and images built from what applications choose: format words, usages, dimensions, regions, region
// transfers to and from the caller's memory, views and image settings, on a common context over the device model.
// Every object is released at the end of a run, and the memory the object model counts must be back to none.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "cctx_context.h"
#include "cobj_image.h"
#include "cobj_layout.h"
#include "cobj_surface.h"
#include "cutils_histogram.h"

namespace {

// Reads the input front to back; zeros once it runs out.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint32_t u32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= (uint32_t)u8() << (8 * i);
        return value;
    }

    uint16_t u16() { return (uint16_t)(u8() | u8() << 8); }

    uint8_t u8()
    {
        if (size_ == 0)
            return 0;
        --size_;
        return *data_++;
    }

private:
    const uint8_t *data_;
    size_t size_;
};

cctx_context *Context()
{
    static cctx_context *ctx = [] {
        setenv("VESK_DEVICE_MODEL", "1", 1);
        // The model announces itself once; keep the fuzzer's own output readable.
        FILE *quiet = fopen("/dev/null", "w");
        if (quiet)
            stdout = quiet;
        return cctx_new();
    }();
    return ctx;
}

uint64_t CountedAllocations(cctx_context *ctx)
{
    uint64_t count = 0;
    for (uint32_t channel : {CCTX_MEMORY_CHANNEL_IMAGE_DESCRIPTOR, CCTX_MEMORY_CHANNEL_TEXTURE,
                             CCTX_MEMORY_CHANNEL_CRC_BUFFER}) {
        cutils_histogram_bin *bins = cutils_histogram_bins(ctx->memory_channels[channel]);
        for (uint32_t i = 0; i < CCTX_MEMORY_HISTOGRAM_BINS; ++i)
            count += bins[i].count;
    }
    return count;
}

cobj_surface_format ReadFormat(Input &in)
{
    static const uint32_t orderings[] = {GPU_TEXEL_ORDERING_16X16_BLOCK_U_INTERLEAVED, GPU_TEXEL_ORDERING_LINEAR,
                                         GPU_TEXEL_ORDERING_ZFBC};
    const uint8_t choice = in.u8();
    const uint32_t code = in.u8();
    const uint32_t ordering = choice < 240 ? orderings[choice % 3] : choice & 0xf;
    // Channel mapping, sRGB, bit 21 and the ZFBC or ASTC bits as the input gives them.
    const uint32_t word0 = code << COBJ_FORMAT_W0_CODE_SHIFT | ordering << COBJ_FORMAT_W0_ORDERING_SHIFT |
                           (in.u32() & 0xf0300fffu);
    const uint32_t encoding = in.u8() < 224 ? COBJ_FORMAT_ENCODING_CURRENT : in.u8() & 0xf;
    const uint32_t word1 = encoding << COBJ_FORMAT_W1_ENCODING_SHIFT | (in.u8() & 0xef);
    return {{word0, word1}};
}

// Opens an editor on a region the input picks and touches the first and the last byte of its range.
void EditRegion(Input &in, cobj_surface_instance *surface)
{
    cobj_dimensions origin = {in.u32() % 4096, in.u32() % 4096, in.u8()};
    const cobj_dimensions size = {in.u32() % 4096, in.u32() % 4096, in.u8()};
    if (in.u8() & 0x80)
        origin.width = in.u32();
    cobj_pixel_array pixels;
    const bool want_pixels = in.u8() & 1;
    cobj_editor *editor = nullptr;
    if (cobj_surface_instance_subregion_editor_new(surface, in.u8() % 5, want_pixels ? &pixels : nullptr, &origin,
                                                   &size, &editor) != DRV_STATUS_OK) {
        if (editor)
            __builtin_trap();
        return;
    }
    uint64_t length;
    volatile uint8_t *bytes = static_cast<uint8_t *>(cobj_editor_get_address_range(editor, &length));
    if (length) {
        bytes[0] = bytes[0];
        bytes[length - 1] = bytes[length - 1];
    }
    const uint8_t *first = static_cast<uint8_t *>(pixels.address);
    if (want_pixels && (first < bytes || first > bytes + length))
        __builtin_trap();
    cobj_editor_delete(editor);
}

// The caller's side of a region transfer: a linear array of the input's format holding exactly the clumps of a
// region of the given size at origin 0, with strides of either sign. The buffer is allocated to the bytes the
// region spans, worked out here from the clump geometry, so that any stray access is reported.
struct CallerArray {
    CallerArray(Input &in, const cobj_dimensions &size)
    {
        cobj_surface_format format = ReadFormat(in);
        format.word[0] = (format.word[0] & ~COBJ_FORMAT_W0_ORDERING_MASK) |
                         GPU_TEXEL_ORDERING_LINEAR << COBJ_FORMAT_W0_ORDERING_SHIFT;
        cobj_dimensions clump = {1, 1, 1};
        uint32_t bits = 8;
        if (cobj_surface_format_is_supported(&format)) {
            cobj_surface_format_get_clump_dimensions(&format, 0, &clump);
            bits = cobj_surface_format_get_bits_per_clump(&format, 0);
        }
        if (clump.width == 0 || clump.height == 0 || clump.depth == 0 || bits == 0 || bits > 1024)
            clump = {1, 1, 1}, bits = 8;
        const uint64_t nx = (size.width + (uint64_t)clump.width - 1) / clump.width;
        const uint64_t ny = (size.height + (uint64_t)clump.height - 1) / clump.height;
        const uint64_t nz = (size.depth + (uint64_t)clump.depth - 1) / clump.depth;
        const uint64_t row_bytes = (nx * bits + 7) / 8 + in.u8() % 8;
        int64_t row = (int64_t)row_bytes, slice = (int64_t)(row_bytes * (ny ? ny : 1) + in.u8() % 8);
        if (in.u8() & 1)
            row = -row;
        if (in.u8() & 1)
            slice = -slice;
        empty = nx == 0 || ny == 0 || nz == 0;
        const int64_t ys = (int64_t)(ny ? ny - 1 : 0) * row, zs = (int64_t)(nz ? nz - 1 : 0) * slice;
        const int64_t lowest = (ys < 0 ? ys : 0) + (zs < 0 ? zs : 0);
        const int64_t highest = (int64_t)((nx * bits + 7) / 8) + (ys > 0 ? ys : 0) + (zs > 0 ? zs : 0);
        // Row strides are bit counts in the array; regions whose rows cannot be described are not made.
        fits = !empty && row * 8 >= INT32_MIN && row * 8 <= INT32_MAX && slice >= INT32_MIN &&
               slice <= INT32_MAX && highest - lowest <= (16 << 20);
        bytes = fits ? (size_t)(highest - lowest) : 0;
        buffer = static_cast<uint8_t *>(malloc(bytes ? bytes : 1));
        if (buffer && bytes)
            memset(buffer, in.u8(), bytes);
        array = {buffer ? buffer - lowest : nullptr, (int32_t)bits, (int32_t)(row * 8), (int32_t)slice, format};
        if (empty)
            array.address = nullptr;
    }
    ~CallerArray() { free(buffer); }

    uint8_t *buffer;
    size_t bytes;
    bool empty, fits;
    cobj_pixel_array array;
};

// A read, a write or a copy of a region the input picks; the copy's other surface has a format of its own.
void TransferRegion(Input &in, cctx_context *ctx, cobj_surface_instance *surface)
{
    cobj_region region = {surface, {{in.u16() % 1100u, in.u16() % 300u, in.u8() % 6u}, {0, 0, 0}}};
    region.area.size = {in.u16() % 1100u, in.u16() % 300u, in.u8() % 6u};
    if (in.u8() == 0xff)
        region.area.origin.x = in.u32();
    const uint8_t op = in.u8() % 3;
    if (op < 2) {
        CallerArray caller(in, region.area.size);
        if (!caller.buffer || !(caller.fits || caller.empty))
            return;
        if (op == 0)
            cobj_surface_instance_read_region(&caller.array, &region);
        else
            cobj_surface_instance_write_region(&region, &caller.array);
        return;
    }
    const cobj_surface_format format = ReadFormat(in);
    cobj_surface_template *other = cobj_surface_template_new(ctx, 0xf | CMEM_FLAG_SAME_VA, 1 + in.u16() % 512,
                                                             1 + in.u8(), 1 + in.u8() % 4, &format, in.u8());
    if (!other)
        return;
    cobj_surface_instance *instance = cobj_surface_template_get_current_instance(other);
    cobj_region there = {instance, {{in.u16() % 600u, in.u8(), in.u8() % 5u}, region.area.size}};
    if (in.u8() & 1)
        cobj_surface_instance_copy_region(&there, &region);
    else
        cobj_surface_instance_copy_region(&region, &there);
    cobj_instance_release(&instance->base);
    cobj_template_release(&other->base);
}

void BuildImage(Input &in, cctx_context *ctx, cobj_surface_instance *surface)
{
    const cobj_dimensions dimensions = {in.u32() % 65536, in.u32() % 65536, in.u8()};
    const cobj_surface_format format = ReadFormat(in);
    cobj_image_template *image = nullptr;
    if (cobj_image_template_new(&image, ctx, in.u8() & 0xf, &dimensions, &format, in.u8() % 16, in.u8() % 8) !=
        DRV_STATUS_OK)
        return;
    const uint32_t slots = image->num_slots;
    for (int i = in.u8() % 8; i > 0; --i) {
        const cobj_surface_view view = {in.u8() & 1 ? surface : nullptr, in.u32(), in.u32(), in.u32(),
                                        in.u32(), in.u32(), in.u32()};
        const uint32_t slot = in.u8() % (slots + 2);
        if (in.u8() & 1)
            cobj_image_template_set_surface(image, slot, view.instance);
        else
            cobj_image_template_set_surface_view(image, slot, &view);
    }
    cobj_image_template_set_mipmap_clamps(image, in.u16(), in.u16());
    cobj_image_template_set_array_size(image, in.u8() % 64);
    const cobj_image_crop crop = {in.u32(), in.u32(), in.u32(), in.u32(), in.u32(), in.u32()};
    cobj_image_template_set_crop_rectangle(image, in.u8() % 3, &crop);
    const uint32_t swizzle[4] = {in.u8(), in.u8(), in.u8(), in.u8()};
    cobj_image_template_set_swizzle(image, swizzle);
    cobj_image_template_is_complete(image);
    if (cobj_image_instance *read = cobj_image_template_get_read_instance(image)) {
        if ((read->descriptor.surface_descriptors == 0) != (read->descriptors.gpu_va == 0))
            __builtin_trap();
        cobj_instance_release(&read->base);
    }
    cobj_template_release(&image->base);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cctx_context *ctx = Context();
    if (!ctx)
        return 0;
    Input in(data, size);
    const cobj_surface_format format = ReadFormat(in);
    const uint32_t usage = in.u8();
    const uint32_t width = 1 + in.u16() % 1024, height = 1 + in.u16() % 256, depth = 1 + in.u8() % 4;
    cobj_surface_template *surface =
        cobj_surface_template_new(ctx, 0xf | CMEM_FLAG_SAME_VA, width, height, depth, &format, usage);
    if (surface) {
        cobj_surface_instance *instance = cobj_surface_template_get_current_instance(surface);
        for (int i = in.u8() % 4; i > 0; --i)
            EditRegion(in, instance);
        for (int i = in.u8() % 4; i > 0; --i)
            TransferRegion(in, ctx, instance);
        cobj_surface_crc_plane crc;
        cobj_surface_instance_get_crc_plane(instance, &crc, in.u8());
        cobj_attribute_buffer_descriptor abd;
        cobj_surface_instance_create_abd(instance, &abd, (int32_t)in.u32() % 8);
        BuildImage(in, ctx, instance);
        cobj_instance_release(&instance->base);
        cobj_template_release(&surface->base);
    }
    if (CountedAllocations(ctx) != 0)
        __builtin_trap();
    return 0;
}
