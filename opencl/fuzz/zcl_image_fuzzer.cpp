// clCreateImage with descriptors, formats, flags and host pointers the input chooses: every call answers an error,
// or an image whose queries match its descriptor. Images made from a buffer or a sub-buffer read back the
// buffer's bytes at their pitches.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cdbg_env.h"
#include "zcl_cl.h"
#include "zcl_fuzz_input.h"
#include "zcl_platform.h"

namespace
{

// Mostly small dimensions, now and then one far beyond what a device takes.
size_t dimension(ZclFuzzInput &in)
{
    uint8_t kind = in.u8();
    // Byte values 0 to 219 give 0 to 39. The other 36 take a 32-bit word shifted by the low five
    // bits: 220 shifts it by 28, 224 by 0. A shift of at most 31 loses no bits in a 64-bit size_t.
    if (kind < 220)
        return in.u8() % 40;
    return size_t(in.u32()) << (kind & 31);
}

constexpr size_t kHostLimit = 1 << 20;
constexpr size_t kBufferBytes = 1 << 16;
// Made once by the initialiser and shared by every input. No input writes to the buffer, so
// buffer_bytes stays a true copy of its contents from run to run.
cl_context context;
cl_command_queue queue;
cl_mem buffer;
cl_mem sub_buffer;
size_t sub_origin;
std::vector<unsigned char> buffer_bytes(kBufferBytes);

// For queries whose answer is a size_t. A query that fails on an image already created counts as a
// finding.
size_t query(cl_mem image, cl_image_info name)
{
    size_t value = 0;
    if (clGetImageInfo(image, name, sizeof value, &value, nullptr) != CL_SUCCESS)
        abort();
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    cl_device_id device;
    context = ZclFuzzModelContext(&device);
    // The product alone repeats every 256 bytes; the added term goes up by one every 512, so rows
    // read from the wrong block differ: byte 0 holds 0, byte 512 holds 1.
    for (size_t i = 0; i < kBufferBytes; ++i)
        buffer_bytes[i] = static_cast<unsigned char>(i * 37 + (i >> 9));
    buffer = clCreateBuffer(context, CL_MEM_COPY_HOST_PTR, kBufferBytes, buffer_bytes.data(), nullptr);
    cl_uint align_bits = 0;
    clGetDeviceInfo(device, CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof align_bits, &align_bits, nullptr);
    // The alignment is reported in bits, and a sub-buffer's origin must be a multiple of it: 1024
    // bits give 3 * 128 = 384 bytes.
    sub_origin = 3 * align_bits / 8;
    const cl_buffer_region part = {sub_origin, kBufferBytes / 2};
    sub_buffer = buffer ? clCreateSubBuffer(buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &part, nullptr) : nullptr;
    queue = clCreateCommandQueue(context, device, 0, nullptr);
    return context && buffer && sub_buffer && queue ? 0 : 1;
}

namespace
{

// An image made from a buffer reads, row by row, the bytes its buffer holds at the image's row pitch.
void check_buffer_pixels(cl_mem image, const cl_image_desc &desc)
{
    cl_mem_flags flags = 0;
    if (clGetMemObjectInfo(image, CL_MEM_FLAGS, sizeof flags, &flags, nullptr) != CL_SUCCESS)
        abort();
    if (flags & (CL_MEM_HOST_NO_ACCESS | CL_MEM_HOST_WRITE_ONLY))
        return; // the host may not read it
    // buffer_bytes mirrors the whole buffer, so an image on the sub-buffer starts sub_origin bytes
    // into it.
    const size_t origin = desc.buffer == sub_buffer ? sub_origin : 0;
    const size_t width = query(image, CL_IMAGE_WIDTH), element = query(image, CL_IMAGE_ELEMENT_SIZE);
    const size_t rows = desc.image_type == CL_MEM_OBJECT_IMAGE2D ? query(image, CL_IMAGE_HEIGHT) : 1;
    const size_t pitch = query(image, CL_IMAGE_ROW_PITCH);
    std::vector<unsigned char> pixels(width * element * rows);
    const size_t zero[3] = {0, 0, 0}, region[3] = {width, rows, 1};
    // Row pitch 0 packs the rows in pixels, while the buffer keeps them a pitch apart: with 3
    // pixels of 4 bytes and a pitch of 64, row 2 is at 24 in pixels and at 128 in the buffer.
    if (clEnqueueReadImage(queue, image, CL_TRUE, zero, region, 0, 0, pixels.data(), 0, nullptr, nullptr) !=
        CL_SUCCESS)
        abort();
    for (size_t y = 0; y < rows; ++y)
        if (memcmp(&pixels[y * width * element], &buffer_bytes[origin + y * pitch], width * element) != 0)
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZclFuzzInput in(data, size);
    // Braced initialisers run left to right, so the order byte is read before the type byte.
    // Moving any read changes what a saved input means.
    cl_image_format format = {cl_channel_order(0x10B0 + in.u8() % 22), cl_channel_type(0x10D0 + in.u8() % 17)};
    cl_image_desc desc = {};
    desc.image_type = 0x10F0 + in.u8() % 10;
    desc.image_width = dimension(in);
    desc.image_height = dimension(in);
    desc.image_depth = dimension(in);
    desc.image_array_size = dimension(in);
    // The dimension is read only when the first byte is 200 or more, so the choice also shifts
    // where later fields start.
    desc.image_row_pitch = in.u8() < 200 ? 0 : dimension(in) * 4;
    desc.image_slice_pitch = in.u8() < 200 ? 0 : dimension(in) * 64;
    desc.num_mip_levels = in.u8() == 255;
    desc.num_samples = in.u8() == 255;
    const uint8_t source = in.u8();
    // An input that has run out reads as 0 and so picks the whole buffer.
    desc.buffer = source < 20 ? buffer : source < 40 ? sub_buffer : nullptr;
    static const cl_mem_flags kFlags[] = {0, CL_MEM_READ_ONLY, CL_MEM_WRITE_ONLY, CL_MEM_READ_WRITE,
                                          CL_MEM_USE_HOST_PTR, CL_MEM_COPY_HOST_PTR, CL_MEM_HOST_NO_ACCESS,
                                          CL_MEM_ALLOC_HOST_PTR, CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY};
    // Two picks are combined, so contradictory flags occur too; a refusal is as good an answer as
    // an image.
    cl_mem_flags flags = kFlags[in.u8() % 9] | kFlags[in.u8() % 9];
    // A host pointer is memory the application owns: as large as the largest image the device takes.
    static std::vector<unsigned char> host(kHostLimit);
    void *host_ptr = in.u8() & 1 ? host.data() : nullptr;
    // Unused dimensions may be 0; counting them as 1 keeps them from shrinking the span to
    // nothing.
    auto at_least_one = [](size_t v) { return v ? v : size_t(1); };
    // 16 bytes is the largest pixel, four 32-bit channels. Width 10 and height 5 without pitches
    // need 160 * 5 = 800 bytes. The product can wrap for a huge width, which the separate width
    // test below catches.
    size_t row = desc.image_row_pitch > desc.image_width * 16 ? desc.image_row_pitch : desc.image_width * 16;
    size_t span = 0, rows = 0, slices = 0;
    if (__builtin_mul_overflow(at_least_one(desc.image_depth), at_least_one(desc.image_array_size), &slices) ||
        __builtin_mul_overflow(row, at_least_one(desc.image_height), &rows) ||
        __builtin_mul_overflow(rows > desc.image_slice_pitch ? rows : desc.image_slice_pitch, slices, &span) ||
        desc.image_width > kHostLimit || span > kHostLimit)
        host_ptr = nullptr; // the application would not have that much memory behind its pointer
    // No OpenCL status is positive, so an image returned without error being set fails the next
    // check.
    cl_int error = 1;
    cl_mem image = clCreateImage(context, flags, &format, &desc, host_ptr, &error);
    if ((image != nullptr) != (error == CL_SUCCESS))
        abort();
    if (!image)
        return 0;
    // The queries match the descriptor.
    if (query(image, CL_IMAGE_WIDTH) != desc.image_width)
        abort();
    cl_image_format answer = {};
    if (clGetImageInfo(image, CL_IMAGE_FORMAT, sizeof answer, &answer, nullptr) != CL_SUCCESS ||
        answer.image_channel_order != format.image_channel_order ||
        answer.image_channel_data_type != format.image_channel_data_type)
        abort();
    bool has_height = desc.image_type == CL_MEM_OBJECT_IMAGE2D || desc.image_type == CL_MEM_OBJECT_IMAGE3D ||
                      desc.image_type == CL_MEM_OBJECT_IMAGE2D_ARRAY;
    if (query(image, CL_IMAGE_HEIGHT) != (has_height ? desc.image_height : 0))
        abort();
    if (query(image, CL_IMAGE_DEPTH) != (desc.image_type == CL_MEM_OBJECT_IMAGE3D ? desc.image_depth : 0))
        abort();
    bool array = desc.image_type == CL_MEM_OBJECT_IMAGE2D_ARRAY || desc.image_type == CL_MEM_OBJECT_IMAGE1D_ARRAY;
    if (query(image, CL_IMAGE_ARRAY_SIZE) != (array ? desc.image_array_size : 0))
        abort();
    size_t row_pitch = query(image, CL_IMAGE_ROW_PITCH), element = query(image, CL_IMAGE_ELEMENT_SIZE);
    // The pitch may be padded when the descriptor leaves it 0, but one that was given must come
    // back unchanged.
    if (row_pitch < desc.image_width * element || (desc.image_row_pitch && row_pitch != desc.image_row_pitch))
        abort();
    if (desc.buffer && (desc.image_type == CL_MEM_OBJECT_IMAGE1D_BUFFER || desc.image_type == CL_MEM_OBJECT_IMAGE2D))
        check_buffer_pixels(image, desc);
    if (clReleaseMemObject(image) != CL_SUCCESS)
        abort();
    return 0;
}
