// The allocator's table of DRM fourcc formats and the sizes of buffers in the compressed frame-buffer
// layout (ZFBC).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned WSIALLOC_MAX_PLANES = 4;

// One known format; a format that is known but not supported has 0 planes.
struct wsiallocp_format {
    uint32_t fourcc;
    uint32_t planes;
    uint32_t bits_per_pixel[WSIALLOC_MAX_PLANES];
};

// The rows in table order; *count receives their number.
extern "C" const wsiallocp_format *wsiallocp_format_table(size_t *count);

// Plane count and the bits per pixel of planes 0 to 3 of a format. 0; -EINVAL for a code that is not in
// the table or a missing output; -EOPNOTSUPP for a format with 0 planes.
extern "C" int wsiallocp_get_fmt_info(uint32_t fourcc, uint32_t *planes, uint32_t *bits_per_pixel);

// Bytes of a width x height buffer of a one-plane format in the compressed layout: a header of 16 bytes
// per 16 x 16 block, aligned to 1024 or 4096 bytes, then the pixels, with width and height rounded up
// as the modifier says. 0; -EINVAL for an unknown code, a zero width or height, a size beyond 64 bits or
// a missing output; -EOPNOTSUPP for a format that is not supported.
extern "C" int wsiallocp_get_rgb_zfbc_size(uint32_t fourcc, uint64_t modifier, uint32_t width, uint32_t height,
                                           uint64_t *size);
