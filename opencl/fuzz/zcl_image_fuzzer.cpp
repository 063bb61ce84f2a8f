// clCreateImage with descriptors, formats, flags and host pointers the input chooses: every call answers an error,
// or an image whose queries match its descriptor.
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
    if (kind < 220)
        return in.u8() % 40;
    return size_t(in.u32()) << (kind & 31);
}

constexpr size_t kHostLimit = 1 << 20;
cl_context context;
cl_mem buffer;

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
    buffer = clCreateBuffer(context, 0, 1 << 16, nullptr, nullptr);
    return context && buffer ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZclFuzzInput in(data, size);
    cl_image_format format = {cl_channel_order(0x10B0 + in.u8() % 22), cl_channel_type(0x10D0 + in.u8() % 17)};
    cl_image_desc desc = {};
    desc.image_type = 0x10F0 + in.u8() % 10;
    desc.image_width = dimension(in);
    desc.image_height = dimension(in);
    desc.image_depth = dimension(in);
    desc.image_array_size = dimension(in);
    desc.image_row_pitch = in.u8() < 200 ? 0 : dimension(in) * 4;
    desc.image_slice_pitch = in.u8() < 200 ? 0 : dimension(in) * 64;
    desc.num_mip_levels = in.u8() == 255;
    desc.num_samples = in.u8() == 255;
    desc.buffer = in.u8() < 40 ? buffer : nullptr;
    static const cl_mem_flags kFlags[] = {0, CL_MEM_READ_ONLY, CL_MEM_WRITE_ONLY, CL_MEM_READ_WRITE,
                                          CL_MEM_USE_HOST_PTR, CL_MEM_COPY_HOST_PTR, CL_MEM_HOST_NO_ACCESS,
                                          CL_MEM_ALLOC_HOST_PTR, CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY};
    cl_mem_flags flags = kFlags[in.u8() % 9] | kFlags[in.u8() % 9];
    // A host pointer is memory the application owns: as large as the largest image the device takes.
    static std::vector<unsigned char> host(kHostLimit);
    void *host_ptr = in.u8() & 1 ? host.data() : nullptr;
    auto at_least_one = [](size_t v) { return v ? v : size_t(1); };
    size_t row = desc.image_row_pitch > desc.image_width * 16 ? desc.image_row_pitch : desc.image_width * 16;
    size_t span = 0, rows = 0, slices = 0;
    if (__builtin_mul_overflow(at_least_one(desc.image_depth), at_least_one(desc.image_array_size), &slices) ||
        __builtin_mul_overflow(row, at_least_one(desc.image_height), &rows) ||
        __builtin_mul_overflow(rows > desc.image_slice_pitch ? rows : desc.image_slice_pitch, slices, &span) ||
        desc.image_width > kHostLimit || span > kHostLimit)
        host_ptr = nullptr; // the application would not have that much memory behind its pointer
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
    if (row_pitch < desc.image_width * element || (desc.image_row_pitch && row_pitch != desc.image_row_pitch))
        abort();
    if (clReleaseMemObject(image) != CL_SUCCESS)
        abort();
    return 0;
}
