// Images: format descriptors and element sizes, the device's format table (device operation 24), the supported
// formats of a context, the GPU pixel format of an image format, image creation and the image query.
#include <string.h>

#include <initializer_list>

#include "cctx_context.h"
#include "zcl_mem.h"
#include "zcl_opencl_context.h"

namespace
{

// Channel order and data type indexes (the CL value minus 0x10B0 and 0x10D0).
enum Order : uint8_t {
    // Each value doubles as an index into kChannels and kSelectors, so a new order needs an entry
    // at the same position in both, and kOrders must grow with it.
    R = 0, A = 1, RG = 2, RA = 3, RGB = 4, RGBA = 5, BGRA = 6, ARGB = 7, INTENSITY = 8, LUMINANCE = 9, Rx = 10,
    RGx = 11, RGBx = 12, DEPTH = 13, DEPTH_STENCIL = 14, sRGB = 15, sRGBx = 16, sRGBA = 17, sBGRA = 18, ABGR = 19,
};
enum Type : uint8_t {
    // These values index kBytesPerChannel, kTypeBases and kSizeCodes. The three packed types must
    // stay next to each other, because is_packed tests them as a range.
    SNORM_INT8 = 0, SNORM_INT16 = 1, UNORM_INT8 = 2, UNORM_INT16 = 3, UNORM_SHORT_565 = 4, UNORM_SHORT_555 = 5,
    UNORM_INT_101010 = 6, SIGNED_INT8 = 7, SIGNED_INT16 = 8, SIGNED_INT32 = 9, UNSIGNED_INT8 = 10,
    UNSIGNED_INT16 = 11, UNSIGNED_INT32 = 12, HALF_FLOAT = 13, FLOAT = 14,
};
constexpr uint32_t kOrders = 20, kTypes = 15;

// For the packed types 4 to 6 the figure (2, 2, 4) is the size of the whole pixel, not of one
// channel, which is why zcl_image_element_size must not multiply it for RGB orders.
const uint8_t kBytesPerChannel[kTypes] = {1, 2, 1, 2, 2, 2, 4, 1, 2, 4, 1, 2, 4, 2, 4};
// Used both as the multiplier for element sizes and, less one, as the channel count field of the
// GPU format word.
const uint8_t kChannels[kOrders] = {1, 1, 2, 2, 3, 4, 4, 4, 1, 1, 1, 2, 3, 1, 2, 3, 4, 4, 4, 4};

// Usage sets of the format table per image kind 1 to 6: all three usages, read only, write and read-write, and
// all but none for 3D images.
constexpr uint8_t kAll = 7, kRead = 1, kWrite = 6;
// The array is indexed by image kind. Slots 0 and 7 stay zero, so those kinds match no format, and
// the second macro also clears slot 2, the 3D kind.
#define ZCL_USAGES(u) {0, u, u, u, u, u, u, 0}
#define ZCL_USAGES_NO_3D(u) {0, u, 0, u, u, u, u, 0}

} // namespace

extern "C" {

// Row order matters: zcl_gpu_format_to_image_format returns the first row that matches, and
// zcl_device_get_image_formats hands the rows out in this order. The row count also sizes the list
// allocated there.
const zcl_device_image_format zcl_device_image_formats[ZCL_DEVICE_IMAGE_FORMATS] = {
    // 0-9
    {RGBA, UNORM_INT8, ZCL_USAGES(kAll)},      {RGBA, UNORM_INT16, ZCL_USAGES(kAll)},
    {RGBA, SIGNED_INT8, ZCL_USAGES(kAll)},     {RGBA, SIGNED_INT16, ZCL_USAGES(kAll)},
    {RGBA, SIGNED_INT32, ZCL_USAGES(kAll)},    {RGBA, UNSIGNED_INT8, ZCL_USAGES(kAll)},
    {RGBA, UNSIGNED_INT16, ZCL_USAGES(kAll)},  {RGBA, UNSIGNED_INT32, ZCL_USAGES(kAll)},
    {RGBA, HALF_FLOAT, ZCL_USAGES(kAll)},      {RGBA, FLOAT, ZCL_USAGES(kAll)},
    // 10-18
    {BGRA, UNORM_INT8, ZCL_USAGES(kAll)},      {RGB, UNORM_INT8, ZCL_USAGES(kAll)},
    {RGB, UNORM_SHORT_565, ZCL_USAGES(kAll)},  {RGB, UNORM_SHORT_555, ZCL_USAGES(kAll)},
    {RGB, UNORM_INT_101010, ZCL_USAGES(kAll)}, {sRGBA, UNORM_INT8, ZCL_USAGES(kRead)},
    {sBGRA, UNORM_INT8, ZCL_USAGES(kRead)},    {sRGB, UNORM_INT8, ZCL_USAGES(kRead)},
    {ABGR, UNORM_INT8, ZCL_USAGES(kAll)},
    // 19-28
    {DEPTH, UNORM_INT16, ZCL_USAGES_NO_3D(kAll)}, {DEPTH, FLOAT, ZCL_USAGES_NO_3D(kAll)},
    {R, SNORM_INT8, ZCL_USAGES(kAll)},            {R, SNORM_INT16, ZCL_USAGES(kAll)},
    {RG, SNORM_INT8, ZCL_USAGES(kAll)},           {RG, SNORM_INT16, ZCL_USAGES(kAll)},
    {RGBA, SNORM_INT8, ZCL_USAGES(kAll)},         {RGBA, SNORM_INT16, ZCL_USAGES(kAll)},
    {A, SNORM_INT8, ZCL_USAGES(kWrite)},          {A, SNORM_INT16, ZCL_USAGES(kWrite)},
    // 29-38
    {R, UNORM_INT8, ZCL_USAGES(kAll)},     {R, UNORM_INT16, ZCL_USAGES(kAll)},    {R, SIGNED_INT8, ZCL_USAGES(kAll)},
    {R, SIGNED_INT16, ZCL_USAGES(kAll)},   {R, SIGNED_INT32, ZCL_USAGES(kAll)},   {R, UNSIGNED_INT8, ZCL_USAGES(kAll)},
    {R, UNSIGNED_INT16, ZCL_USAGES(kAll)}, {R, UNSIGNED_INT32, ZCL_USAGES(kAll)}, {R, HALF_FLOAT, ZCL_USAGES(kAll)},
    {R, FLOAT, ZCL_USAGES(kAll)},
    // 39-48
    {A, UNORM_INT8, ZCL_USAGES(kRead)},      {A, UNORM_INT16, ZCL_USAGES(kWrite)},
    {A, SIGNED_INT8, ZCL_USAGES(kWrite)},    {A, SIGNED_INT16, ZCL_USAGES(kWrite)},
    {A, SIGNED_INT32, ZCL_USAGES(kWrite)},   {A, UNSIGNED_INT8, ZCL_USAGES(kWrite)},
    {A, UNSIGNED_INT16, ZCL_USAGES(kWrite)}, {A, UNSIGNED_INT32, ZCL_USAGES(kWrite)},
    {A, HALF_FLOAT, ZCL_USAGES(kWrite)},     {A, FLOAT, ZCL_USAGES(kWrite)},
    // 49-58
    {RG, UNORM_INT8, ZCL_USAGES(kAll)},      {RG, UNORM_INT16, ZCL_USAGES(kAll)},
    {RG, SIGNED_INT8, ZCL_USAGES(kAll)},     {RG, SIGNED_INT16, ZCL_USAGES(kAll)},
    {RG, SIGNED_INT32, ZCL_USAGES(kAll)},    {RG, UNSIGNED_INT8, ZCL_USAGES(kAll)},
    {RG, UNSIGNED_INT16, ZCL_USAGES(kAll)},  {RG, UNSIGNED_INT32, ZCL_USAGES(kAll)},
    {RG, HALF_FLOAT, ZCL_USAGES(kAll)},      {RG, FLOAT, ZCL_USAGES(kAll)},
    // 59-70
    {INTENSITY, UNORM_INT8, ZCL_USAGES(kAll)},  {INTENSITY, UNORM_INT16, ZCL_USAGES(kAll)},
    {INTENSITY, SNORM_INT8, ZCL_USAGES(kAll)},  {INTENSITY, SNORM_INT16, ZCL_USAGES(kAll)},
    {INTENSITY, HALF_FLOAT, ZCL_USAGES(kAll)},  {INTENSITY, FLOAT, ZCL_USAGES(kAll)},
    {LUMINANCE, UNORM_INT8, ZCL_USAGES(kAll)},  {LUMINANCE, UNORM_INT16, ZCL_USAGES(kAll)},
    {LUMINANCE, SNORM_INT8, ZCL_USAGES(kAll)},  {LUMINANCE, SNORM_INT16, ZCL_USAGES(kAll)},
    {LUMINANCE, HALF_FLOAT, ZCL_USAGES(kAll)},  {LUMINANCE, FLOAT, ZCL_USAGES(kAll)},
};

} // extern "C"

#undef ZCL_USAGES
#undef ZCL_USAGES_NO_3D

namespace
{

// Component selectors {write, read} per order: 0-3 a source component, 4 zero, 5 one.
const uint8_t kSelectors[kOrders][2][4] = {
    {{0, 4, 4, 5}, {0, 4, 4, 5}}, // R
    {{4, 4, 4, 0}, {4, 4, 4, 0}}, // A
    {{0, 1, 4, 4}, {0, 1, 4, 5}}, // RG
    {{0, 4, 4, 3}, {0, 4, 4, 3}}, // RA
    {{2, 1, 0, 4}, {2, 1, 0, 5}}, // RGB
    {{0, 1, 2, 3}, {0, 1, 2, 3}}, // RGBA
    {{2, 1, 0, 3}, {2, 1, 0, 3}}, // BGRA
    {{1, 2, 3, 0}, {1, 2, 3, 0}}, // ARGB
    {{0, 4, 4, 4}, {0, 0, 0, 0}}, // INTENSITY
    {{0, 4, 4, 4}, {0, 0, 0, 5}}, // LUMINANCE
    {{0, 4, 4, 4}, {0, 4, 4, 5}}, // Rx
    {{0, 1, 4, 4}, {0, 1, 4, 5}}, // RGx
    {{0, 1, 2, 4}, {2, 1, 0, 5}}, // RGBx
    {{0, 4, 4, 4}, {0, 4, 4, 5}}, // DEPTH
    {{0, 1, 4, 4}, {0, 1, 4, 4}}, // DEPTH_STENCIL
    {{4, 4, 4, 4}, {2, 1, 0, 5}}, // sRGB
    {{4, 4, 4, 4}, {2, 1, 0, 5}}, // sRGBx
    {{4, 4, 4, 3}, {0, 1, 2, 3}}, // sRGBA
    {{4, 4, 4, 3}, {2, 1, 0, 3}}, // sBGRA
    {{3, 2, 1, 0}, {3, 2, 1, 0}}, // ABGR
};
// Starting bits of the format word for each type. They lie in bits 12 to 14 and 17 to 19, clear of
// the selectors in bits 0 to 11 and the channel count in bits 15 and 16, so
// zcl_image_format_to_gpu can combine the parts with OR.
const uint32_t kTypeBases[kTypes] = {0x60000, 0x60000, 0xA0000, 0xA0000, 0x40000, 0x41000, 0x43000, 0xC0000,
                                     0xC0000, 0xC0000, 0x80000, 0x80000, 0x80000, 0xC7000, 0xA7000};
// A zero means there is nothing to add at bits 12 to 14: for the packed and floating point types
// the base in kTypeBases is already complete there.
const uint8_t kSizeCodes[kTypes] = {3, 4, 3, 4, 0, 0, 0, 3, 4, 5, 3, 4, 5, 0, 0};

bool is_packed(uint32_t data_type)
{
    return data_type >= UNORM_SHORT_565 && data_type <= UNORM_INT_101010;
}

// Whether the format descriptor names an order and a type that go together.
bool type_in(uint32_t data_type, std::initializer_list<uint32_t> allowed)
{
    for (uint32_t t : allowed)
        if (t == data_type)
            return true;
    return false;
}

} // namespace

extern "C" {

// Bytes per pixel. Neither argument is range checked before it indexes the tables, so the pair has
// to be in range already. RGBA with HALF_FLOAT gives 2 * 4 = 8.
uint32_t zcl_image_element_size(uint32_t order, uint32_t data_type)
{
    // Three-channel orders hold either three single bytes or one packed pixel whose full size is
    // in the table: RGB with UNORM_INT8 is 3, with UNORM_SHORT_565 it is 2 and with
    // UNORM_INT_101010 it is 4.
    if (order == RGB || order == RGBx || order == sRGB)
        return data_type == UNORM_INT8 ? 3 : kBytesPerChannel[data_type];
    return kBytesPerChannel[data_type] * kChannels[order];
}

// Tests only whether order and type may be combined, not whether the device offers the pair. ARGB
// with UNORM_INT8 passes here, yet it has no row in the device table, so
// zcl_check_image_format_for_device refuses it.
int zcl_image_format_valid(uint32_t order, uint32_t data_type)
{
    // Keeps both values within the lookup tables that the other functions index without a check of
    // their own.
    if (order >= kOrders || data_type >= kTypes)
        return 0;
    switch (order) {
    case RGB:
    case RGBx:
        return type_in(data_type, {UNORM_INT8, UNORM_SHORT_565, UNORM_SHORT_555, UNORM_INT_101010});
    case BGRA:
    case ARGB:
        return type_in(data_type, {SNORM_INT8, UNORM_INT8, SIGNED_INT8, UNSIGNED_INT8});
    case INTENSITY:
    case LUMINANCE:
        return type_in(data_type, {SNORM_INT8, SNORM_INT16, UNORM_INT8, UNORM_INT16, HALF_FLOAT, FLOAT});
    case sRGB:
    case sRGBA:
    case sBGRA:
    case ABGR:
        return data_type == UNORM_INT8;
    default:
        return 1;
    }
}

// Array layers take the place of the first dimension the image lacks: a 1D array of width 64 with
// 7 layers has region[1] = 7, and a 2D array has its layers in region[2]. Other values pass
// through unchanged, so a zero height or depth in the descriptor stays zero here.
void zcl_image_region_of(const zcl_image_desc *desc, size_t region[3])
{
    region[0] = desc->width;
    region[1] = desc->type == ZCL_MEM_IMAGE1D_ARRAY ? desc->array_size : desc->height;
    region[2] = desc->type == ZCL_MEM_IMAGE2D_ARRAY ? desc->array_size : desc->depth;
}

// Builds the word field by field from the tables, then normalizes it. Order and type must be in
// range. Reading RGBA with UNORM_INT8: base 0xA0000, selectors 0x688, size code 0x3000, channel
// count 0x18000 and the fixed bit 24 give 0x10BB688 before normalization.
cobj_surface_format zcl_image_format_to_gpu(uint32_t order, uint32_t data_type, int for_writing)
{
    uint32_t word = kTypeBases[data_type];
    const uint8_t *selectors = kSelectors[order][for_writing ? 0 : 1];
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t selector = selectors[i];
        // When these two packed types are written, the fourth component comes from source
        // component 3 instead of the constant zero in the RGB row. UNORM_SHORT_565 keeps the row's
        // value.
        if (for_writing && i == 3 && order == RGB && (data_type == UNORM_SHORT_555 || data_type == UNORM_INT_101010))
            selector = 3;
        // Three bits per component, first component lowest. Selectors 0, 1, 2, 3 become 0 + 8 +
        // 128 + 1536 = 0x688.
        word |= selector << (3 * i);
    }
    if (kSizeCodes[data_type])
        word |= uint32_t(kSizeCodes[data_type]) << 12;
    // Stored less one, so one to four channels fit in two bits. Packed types leave the field at
    // zero.
    if (!is_packed(data_type))
        word |= uint32_t(kChannels[order] - 1) << 15;
    // For reading, sRGBA, sBGRA and sRGB have the same selectors and channel counts as RGBA, BGRA
    // and RGB. This bit is all that separates them, and the reverse lookup depends on it.
    if (order == sRGB || order == sRGBA || order == sBGRA)
        word |= 1u << 20;
    // The four-bit field at bits 23 to 26 holds the value 2 in every format built here.
    word &= ~(0xFu << 23);
    word |= 1u << 24;
    // The word above is the legacy encoding; the object model works on its current form.
    cobj_surface_format format = {{word, 0}};
    cobj_surface_format_normalize(&format);
    return format;
}

zcl_status zcl_gpu_format_to_image_format(const cobj_surface_format *format, uint32_t *order, uint32_t *data_type)
{
    // The first format of the device's table that reads as the given one; the table lists every format an image
    // can have, so this is the inverse wherever the reading formats tell image formats apart.
    cobj_surface_format wanted = *format;
    // zcl_image_format_to_gpu returns normalized words, so the wanted format has to go through the
    // same step before both words can be compared for equality.
    cobj_surface_format_normalize(&wanted);
    // Where two rows read alike, the earlier one wins. DEPTH and R with UNORM_INT16 share base,
    // size code, read selectors and channel count, so that GPU format is reported as DEPTH.
    for (const zcl_device_image_format &entry : zcl_device_image_formats) {
        cobj_surface_format read = zcl_image_format_to_gpu(entry.order, entry.data_type, 0);
        if (read.word[0] == wanted.word[0] && read.word[1] == wanted.word[1]) {
            *order = entry.order;
            *data_type = entry.data_type;
            return ZCL_STATUS_OK;
        }
    }
    // The two outputs are left untouched when nothing matches.
    return ZCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
}

// Turns access bits into the usage bits of the format table: 1 read, 2 write, 4 read-write.
// kWrite, being 6, therefore covers both 2 and 4.
uint32_t zcl_image_usage_of_access(uint32_t access)
{
    // Bit 32 plays no part in the choice: 13 and 45 both give 1, and 15 and 47 both give 4.
    switch (access & ~32u) {
    case 76:
    case 15:
        return 4; // read-write
    case 13:
        return 1;
    case 14:
        return 2;
    default:
        // Zero means no particular usage, which zcl_device_get_image_formats takes as a request
        // for formats with any usage at all.
        return 0;
    }
}

// On success the caller owns the list and must release it with the device's free_block, even when
// the count is zero, since the block is allocated before any row is tested. On failure the list is
// null and the count zero.
zcl_status zcl_device_get_image_formats(uint32_t access, uint32_t kind, uint32_t (**formats)[2], uint32_t *count)
{
    *formats = nullptr;
    *count = 0;
    uint32_t usage = zcl_image_usage_of_access(access);
    cctx_context *ctx = cctx_get_default();
    if (!ctx)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    opencl_context *state = zcl_opencl_state(ctx);
    // Sized for the whole table, so the loop below can't run past the end whatever the filter lets
    // through. A simulated failure takes the same path as a failed allocation.
    auto *list = zcl_simulated_failure() ? nullptr
                                         : static_cast<uint32_t(*)[2]>(cmem_hmem_heap_alloc(
                                               &state->heap, ZCL_DEVICE_IMAGE_FORMATS * sizeof(uint32_t[2])));
    // The context reference is held until the allocation from its heap is done, and is given back
    // before the null check so that both outcomes release it.
    cctx_release(ctx);
    if (!list)
        return ZCL_STATUS_OUT_OF_HOST_MEMORY;
    uint32_t n = 0;
    for (const zcl_device_image_format &format : zcl_device_image_formats) {
        // The usage array has eight entries, so a larger kind counts as having no usages and
        // yields an empty list.
        uint32_t usages = kind < 8 ? format.usages[kind] : 0;
        // A with UNORM_INT16 has usages 6: a read request (1) gives 6 & 1 = 0 and skips it, while
        // a write request (2) keeps it. With no usage requested, a row still needs a nonzero entry
        // for this kind, so the depth formats stay out of 3D lists.
        if (usage ? (usages & usage) != 0 : usages != 0) {
            list[n][0] = format.order;
            list[n][1] = format.data_type;
            ++n;
        }
    }
    *formats = list;
    *count = n;
    return ZCL_STATUS_OK;
}

// Fetches the device's list for these flags and this kind and searches it for the pair. An error
// in getting the list is passed on as it is, distinct from an unsupported format.
zcl_status zcl_check_image_format_for_device(zcl_context *, const zcl_device *device, uint32_t order,
                                             uint32_t data_type, uint32_t kind, cl_mem_flags flags)
{
    uint32_t(*formats)[2] = nullptr;
    uint32_t count = 0;
    zcl_status status = zcl_device_get_image_formats(zcl_mem_access_bits(flags), kind, &formats, &count);
    if (status != ZCL_STATUS_OK)
        return status;
    status = ZCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
    for (uint32_t i = 0; i < count; ++i)
        if (formats[i][0] == order && formats[i][1] == data_type)
            status = ZCL_STATUS_OK;
    // Reached whether or not the pair was found, because the loop has no early return; the list
    // would leak otherwise.
    device->ops.free_block(formats);
    return status;
}

zcl_status zcl_get_supported_image_formats(zcl_context *context, cl_mem_flags flags, uint32_t kind, cl_uint count,
                                           cl_image_format *formats, cl_uint *num_formats)
{
    // One device: its list is the union.
    uint32_t total = 0;
    uint32_t(*list)[2] = nullptr;
    // The unsigned index is tested before it is decremented, so the loop visits ZCL_MAX_DEVICES -
    // 1 down to 0 and stops without wrapping. Each device visited writes from formats[0] and
    // replaces the total, which relies on a single device taking part.
    for (uint32_t index = ZCL_MAX_DEVICES; index-- > 0;) {
        const zcl_device *device = zcl_device_at(index);
        // The mask is tested first, so the device pointer is dereferenced only for indexes that
        // belong to the context.
        if (!(context->device_mask & (1u << index)) || !(device->capability_flags & ZCL_DEVICE_CAP_IMAGE_SUPPORT))
            continue;
        zcl_status status = zcl_device_get_image_formats(zcl_mem_access_bits(flags), kind, &list, &total);
        if (status != ZCL_STATUS_OK)
            return status;
        // Copies at most count entries, and none when formats is null. The total is not cut down:
        // with room for 10 of 40 formats, 10 are written and num_formats receives 40, so a caller
        // can ask for the number first.
        for (uint32_t i = 0; formats && i < total && i < count; ++i)
            formats[i] = {cl_channel_order(list[i][0] + 0x10B0), cl_channel_type(list[i][1] + 0x10D0)};
        device->ops.free_block(list);
    }
    if (num_formats)
        *num_formats = total;
    return ZCL_STATUS_OK;
}

// Works out the storage size, allocates the object, links it to the buffer or image it is built
// on, then sets up its backings and uploads the initial pixels. The descriptor's pitches must be
// filled in already, as the size comes from them. The output stays null on every error.
zcl_status zcl_image_create(zcl_context *context, cl_mem_flags flags, uint32_t order, uint32_t data_type,
                            const zcl_image_desc *desc, void *host_ptr, zcl_mem **mem_out)
{
    *mem_out = nullptr;
    uint64_t size = 0;
    bool overflow = false;
    // The size is the pitch of the outermost dimension times its extent: a 2D image with row pitch
    // 256 and height 64 takes 16384 bytes. A 1D array steps from layer to layer by the row pitch,
    // and the default case is a single row.
    switch (desc->type) {
    case ZCL_MEM_IMAGE2D:
        overflow = __builtin_mul_overflow(uint64_t(desc->row_pitch), uint64_t(desc->height), &size);
        break;
    case ZCL_MEM_IMAGE3D:
        overflow = __builtin_mul_overflow(uint64_t(desc->slice_pitch), uint64_t(desc->depth), &size);
        break;
    case ZCL_MEM_IMAGE2D_ARRAY:
        overflow = __builtin_mul_overflow(uint64_t(desc->slice_pitch), uint64_t(desc->array_size), &size);
        break;
    case ZCL_MEM_IMAGE1D_ARRAY:
        overflow = __builtin_mul_overflow(uint64_t(desc->row_pitch), uint64_t(desc->array_size), &size);
        break;
    default:
        size = desc->row_pitch;
        break;
    }
    // A wrapped product would be a small number that passes the buffer check below and leads to
    // storage too small for the image.
    if (overflow)
        return ZCL_STATUS_INVALID_IMAGE_SIZE;
    // Only an associated buffer is checked against the size; an associated image leaves this null
    // and skips the test.
    zcl_mem *buffer = desc->associated && desc->associated->kind == ZCL_MEM_BUFFER ? desc->associated : nullptr;
    if (buffer && buffer->size < size)
        return ZCL_STATUS_INVALID_MEM_OBJECT;
    zcl_mem *image = nullptr;
    zcl_status status = zcl_mem_alloc(context, desc->type, size, flags, host_ptr, &image);
    if (status != ZCL_STATUS_OK)
        return status;
    image->desc = *desc;
    image->order = order;
    image->data_type = data_type;
    image->element_size = zcl_image_element_size(order, data_type);
    // The descriptor copied above holds a plain pointer to the associated object, so the image
    // takes a reference of its own to keep that object alive.
    if (desc->associated) {
        image->svm = desc->associated->svm;
        zcl_object_retain(&desc->associated->header, ZCL_STATUS_INVALID_MEM_OBJECT);
    }
    size_t region[3];
    zcl_image_region_of(desc, region);
    zcl_region full = {};
    full.row_bytes = region[0];
    full.rows = region[1];
    full.slices = region[2];
    full.src_row_pitch = full.dst_row_pitch = desc->row_pitch;
    full.src_slice_pitch = full.dst_slice_pitch = desc->slice_pitch;
    if (flags & CL_MEM_USE_HOST_PTR) {
        // A kind-0 instance over the application's memory; the storage starts with a copy of it.
        status = zcl_host_backing_ops.create_image_over_host(host_ptr, size, desc->row_pitch, desc->slice_pitch,
                                                             image->element_size, &image->instances[ZCL_BACKING_HOST]);
        image->separate_host_storage = 1;
    }
    // The backing on device 0 is obtained here, so that an allocation failure is reported by the
    // creation call. From this point each step runs only if the status is still good, and all
    // errors meet in the one cleanup below.
    zcl_backing *backing = status == ZCL_STATUS_OK ? zcl_mem_get_backing(image, zcl_device_at(0), nullptr) : nullptr;
    if (status == ZCL_STATUS_OK && !backing)
        status = ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    // An image built on another object shows the contents that object already has, so the host
    // pointer is not uploaded over them.
    if (status == ZCL_STATUS_OK && host_ptr && !desc->associated) {
        const zcl_backing_ops *ops = zcl_backing_table(backing->kind);
        status = ops->write_image(backing, host_ptr, &full);
        ops->sync_to_gpu(backing, 0, size);
    }
    if (status != ZCL_STATUS_OK) {
        // The object is past its allocation and may hold a reference and a host instance, so it
        // goes through the normal drop.
        zcl_object_drop(&image->header);
        return status;
    }
    *mem_out = image;
    return ZCL_STATUS_OK;
}

// Creates a second image object that differs from the source only in channel order. Type and
// element size are copied, so the new order must suit the same element size; that is not checked
// here.
zcl_status zcl_image_create_view(zcl_context *context, zcl_mem *image, uint32_t order, zcl_mem **view_out)
{
    *view_out = nullptr;
    zcl_mem *view = nullptr;
    zcl_status status = zcl_mem_alloc(context, image->kind, image->size, image->flags, nullptr, &view);
    if (status != ZCL_STATUS_OK)
        return status;
    view->desc = image->desc;
    // A view links to the object at the bottom rather than to the image it was made from: a view
    // of an image built on a buffer refers to the buffer. Chains of views therefore do not grow,
    // and the reference below is taken on that same object.
    view->desc.associated = image->desc.associated ? image->desc.associated : image;
    zcl_object_retain(&view->desc.associated->header, ZCL_STATUS_INVALID_MEM_OBJECT);
    view->order = order;
    view->data_type = image->data_type;
    view->element_size = image->element_size;
    view->svm = image->svm;
    // The view's storage is the source's, seen through the view's format.
    if (!zcl_mem_get_backing(view, zcl_device_at(0), nullptr)) {
        zcl_object_drop(&view->header);
        return ZCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    *view_out = view;
    return ZCL_STATUS_OK;
}

void zcl_image_storage_pitches(zcl_mem *image, size_t *row_pitch, size_t *slice_pitch)
{
    *row_pitch = image->desc.row_pitch;
    *slice_pitch = image->desc.slice_pitch;
    // The descriptor's pitches set above are the fallback. If there is a backing for device 0, its
    // own pitches replace them, as its storage may be laid out differently.
    zcl_backing *backing = zcl_mem_get_backing(image, zcl_device_at(0), nullptr);
    if (backing)
        zcl_backing_table(backing->kind)->pitches(backing, row_pitch, slice_pitch);
}

// Each case fills in an answer, and the single copy at the end deals with the caller's buffer and
// size. Dimensions an image kind lacks are reported as zero whatever the descriptor holds: a 1D
// array of 7 layers answers height 0, depth 0 and array size 7.
zcl_status zcl_image_get_info(zcl_mem *image, cl_image_info name, size_t size, void *value, size_t *size_ret)
{
    zcl_info_answer answer = {};
    const zcl_image_desc &d = image->desc;
    // Turns the internal indexes back into API values: RGBA (5) becomes 0x10B5 and UNORM_INT8 (2)
    // becomes 0x10D2.
    cl_image_format format = {cl_channel_order(image->order + 0x10B0), cl_channel_type(image->data_type + 0x10D0)};
    bool one_slice = d.type == ZCL_MEM_IMAGE1D || d.type == ZCL_MEM_IMAGE1D_BUFFER || d.type == ZCL_MEM_IMAGE2D;
    bool one_row = d.type == ZCL_MEM_IMAGE1D || d.type == ZCL_MEM_IMAGE1D_ARRAY || d.type == ZCL_MEM_IMAGE1D_BUFFER;
    bool array = d.type == ZCL_MEM_IMAGE2D_ARRAY || d.type == ZCL_MEM_IMAGE1D_ARRAY;
    switch (name) {
    case CL_IMAGE_FORMAT:
        // The answer points at a local variable, so it must be copied out before this function
        // returns.
        answer.data = &format;
        answer.size = sizeof format;
        break;
    case CL_IMAGE_ELEMENT_SIZE:
        zcl_info_answer_size(&answer, image->element_size);
        break;
    case CL_IMAGE_ROW_PITCH:
        zcl_info_answer_size(&answer, d.row_pitch);
        break;
    case CL_IMAGE_SLICE_PITCH:
        zcl_info_answer_size(&answer, one_slice ? 0 : d.slice_pitch);
        break;
    case CL_IMAGE_WIDTH:
        zcl_info_answer_size(&answer, d.width);
        break;
    case CL_IMAGE_HEIGHT:
        zcl_info_answer_size(&answer, one_row ? 0 : d.height);
        break;
    case CL_IMAGE_DEPTH:
        zcl_info_answer_size(&answer, d.type == ZCL_MEM_IMAGE3D ? d.depth : 0);
        break;
    case CL_IMAGE_ARRAY_SIZE:
        zcl_info_answer_size(&answer, array ? d.array_size : 0);
        break;
    case CL_IMAGE_BUFFER:
        zcl_info_answer_pointer(&answer, d.associated);
        break;
    case CL_IMAGE_NUM_MIP_LEVELS:
        zcl_info_answer_u32(&answer, d.mip_levels);
        break;
    case CL_IMAGE_NUM_SAMPLES:
        zcl_info_answer_u32(&answer, d.samples);
        break;
    default:
        // An unknown name leaves before the copy, so neither value nor size_ret is written.
        return ZCL_STATUS_INVALID_VALUE;
    }
    return zcl_info_answer_copy(&answer, size, value, size_ret);
}

} // extern "C"
