// Rectangle reads, writes and copies of small buffers with origins, regions and pitches the input chooses. Each call
// either fails and leaves the buffers as they were, or moves exactly the bytes a host-side reference copy moves.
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

// Mostly small values, now and then a large one, so that both the bounds and the wrapping checks are reached.
size_t value(ZclFuzzInput &in)
{
    if (in.u8() < 200)
        return in.u8() % 48;
    return size_t(in.u32()) << 32 | in.u32();
}

constexpr size_t kBufferSize = 1024;
constexpr size_t kHostLimit = 1 << 16;

cl_context context;
cl_command_queue queue;
cl_mem buffers[2];
std::vector<unsigned char> shadow[2];

// The end of a rectangle in 64 bits, false when it wraps.
bool rect_end(const size_t o[3], const size_t r[3], size_t row, size_t slice, uint64_t *end)
{
    uint64_t a, b, c, d, sum;
    if (__builtin_mul_overflow(uint64_t(o[1]), row, &a) || __builtin_mul_overflow(uint64_t(o[2]), slice, &b) ||
        __builtin_mul_overflow(uint64_t(r[1] - 1), row, &c) || __builtin_mul_overflow(uint64_t(r[2] - 1), slice, &d) ||
        __builtin_add_overflow(uint64_t(o[0]), a, &sum) || __builtin_add_overflow(sum, b, &sum) ||
        __builtin_add_overflow(sum, c, &sum) || __builtin_add_overflow(sum, d, &sum) ||
        __builtin_add_overflow(sum, uint64_t(r[0]), end))
        return false;
    return true;
}

void reference(unsigned char *dst, const unsigned char *src, const size_t d[3], const size_t s[3], const size_t r[3],
               size_t drow, size_t dslice, size_t srow, size_t sslice)
{
    std::vector<unsigned char> staged;
    // Copies within one buffer read everything first, as the checks made sure the regions do not meet.
    for (size_t z = 0; z < r[2]; ++z)
        for (size_t y = 0; y < r[1]; ++y)
            memmove(dst + d[0] + (d[1] + y) * drow + (d[2] + z) * dslice,
                    src + s[0] + (s[1] + y) * srow + (s[2] + z) * sslice, r[0]);
}

void check_buffers()
{
    for (int i = 0; i < 2; ++i) {
        std::vector<unsigned char> now(kBufferSize);
        if (clEnqueueReadBuffer(queue, buffers[i], CL_TRUE, 0, kBufferSize, now.data(), 0, nullptr, nullptr) !=
                CL_SUCCESS ||
            now != shadow[i])
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    cl_device_id device;
    context = ZclFuzzModelContext(&device);
    queue = clCreateCommandQueue(context, device, 0, nullptr);
    for (int i = 0; i < 2; ++i) {
        shadow[i].resize(kBufferSize);
        for (size_t j = 0; j < kBufferSize; ++j)
            shadow[i][j] = static_cast<unsigned char>(j * 7 + i);
        buffers[i] = clCreateBuffer(context, CL_MEM_COPY_HOST_PTR, kBufferSize, shadow[i].data(), nullptr);
    }
    return context && queue && buffers[0] && buffers[1] ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZclFuzzInput in(data, size);
    const int op = in.u8() % 3;
    size_t a_origin[3], b_origin[3], region[3];
    for (size_t &v : a_origin)
        v = value(in);
    for (size_t &v : b_origin)
        v = value(in);
    for (size_t &v : region)
        v = value(in);
    size_t a_row = value(in), a_slice = value(in), b_row = value(in), b_slice = value(in);
    const int same = in.u8() & 1;

    // The pitches the entry points will use, for the reference; a region the checks refuse needs none.
    bool plausible = region[0] && region[1] && region[2];
    size_t ra = a_row ? a_row : region[0], rb = b_row ? b_row : region[0];
    size_t sa = a_slice, sb = b_slice;
    if (plausible && (__builtin_mul_overflow(region[1], ra, &sa) || __builtin_mul_overflow(region[1], rb, &sb)))
        plausible = false;
    if (a_slice)
        sa = a_slice;
    if (b_slice)
        sb = b_slice;
    if (op < 2) {
        // The host side must be memory the application owns: skip rectangles larger than the host buffer.
        uint64_t host_end = 0;
        if (plausible && (!rect_end(b_origin, region, rb, sb, &host_end) || host_end > kHostLimit))
            return 0;
        std::vector<unsigned char> host(plausible ? size_t(host_end) : 1, 0xCD);
        std::vector<unsigned char> expected = host;
        cl_int result;
        if (op == 0) {
            result = clEnqueueReadBufferRect(queue, buffers[0], CL_TRUE, a_origin, b_origin, region, a_row, a_slice,
                                             b_row, b_slice, host.data(), 0, nullptr, nullptr);
            if (result == CL_SUCCESS)
                reference(expected.data(), shadow[0].data(), b_origin, a_origin, region, rb, sb, ra, sa);
            if (host != expected)
                abort();
        } else {
            for (size_t i = 0; i < host.size(); ++i)
                host[i] = static_cast<unsigned char>(i * 13 + 5);
            result = clEnqueueWriteBufferRect(queue, buffers[0], CL_TRUE, a_origin, b_origin, region, a_row, a_slice,
                                              b_row, b_slice, host.data(), 0, nullptr, nullptr);
            if (result == CL_SUCCESS)
                reference(shadow[0].data(), host.data(), a_origin, b_origin, region, ra, sa, rb, sb);
        }
        uint64_t end = 0;
        if (result == CL_SUCCESS && (!rect_end(a_origin, region, ra, sa, &end) || end > kBufferSize))
            abort(); // a pass the bound did not allow
    } else {
        cl_mem src = buffers[0], dst = buffers[same ? 0 : 1];
        cl_int result = clEnqueueCopyBufferRect(queue, src, dst, a_origin, b_origin, region, a_row, a_slice, b_row,
                                                b_slice, 0, nullptr, nullptr);
        if (result == CL_SUCCESS) {
            uint64_t end_a = 0, end_b = 0;
            if (!rect_end(a_origin, region, ra, sa, &end_a) || end_a > kBufferSize ||
                !rect_end(b_origin, region, rb, sb, &end_b) || end_b > kBufferSize)
                abort();
            std::vector<unsigned char> source = shadow[0];
            reference(shadow[same ? 0 : 1].data(), source.data(), b_origin, a_origin, region, rb, sb, ra, sa);
            clFinish(queue);
        }
    }
    check_buffers();
    return 0;
}
