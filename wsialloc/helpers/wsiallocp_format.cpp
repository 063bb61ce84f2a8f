// The fourcc format table and the compressed frame-buffer (ZFBC) sizes.
#include "wsiallocp_format.h"

#include <cerrno>

namespace {

// Finds a format by its fourcc code in a constant table and derives compressed buffer sizes from
// the row found. The rows are built at compile time by packing four letters with the first in the
// lowest byte, so "XR24" starts with 'X' in bits 0 to 7. The size calculation goes through the
// same public query that callers use, so both refuse a code with the same error, and only then
// rounds the dimensions and adds header and pixels. Nothing here is mutable, so calls need no
// particular order.
constexpr uint32_t fourcc(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16 |
         uint32_t(uint8_t(name[3])) << 24;
}

// Bit 31 of a fourcc code marks big-endian data; lookups ignore it.
constexpr uint32_t kBigEndianFlag = uint32_t(1) << 31;

constexpr wsiallocp_format supported(const char (&name)[5], uint32_t bits_per_pixel) {
  return {fourcc(name), 1, {bits_per_pixel, 0, 0, 0}};
}

// Zero planes is what later turns a lookup into -EOPNOTSUPP, while a code without a row gives
// -EINVAL.
constexpr wsiallocp_format unsupported(const char (&name)[5]) { return {fourcc(name), 0, {0, 0, 0, 0}}; }

constexpr wsiallocp_format kFormats[] = {
    supported("RGB8", 8),  supported("BGR8", 8),

    supported("XR12", 16), supported("XB12", 16), supported("RX12", 16), supported("BX12", 16),
    supported("AR12", 16), supported("AB12", 16), supported("RA12", 16), supported("BA12", 16),
    supported("XR15", 16), supported("XB15", 16), supported("RX15", 16), supported("BX15", 16),
    supported("AR15", 16), supported("AB15", 16), supported("RA15", 16), supported("BA15", 16),
    supported("RG16", 16), supported("BG16", 16),

    supported("RG24", 24), supported("BG24", 24),

    supported("XR24", 32), supported("XB24", 32), supported("RX24", 32), supported("BX24", 32),
    supported("AR24", 32), supported("AB24", 32), supported("RA24", 32), supported("BA24", 32),

    unsupported("C8  "),

    unsupported("XR30"),   unsupported("XB30"),   unsupported("RX30"),   unsupported("BX30"),
    unsupported("AR30"),   unsupported("AB30"),   unsupported("RA30"),   unsupported("BA30"),

    unsupported("YUYV"),   unsupported("YVYU"),   unsupported("UYVY"),   unsupported("VYUY"),
    unsupported("AYUV"),

    unsupported("NV12"),   unsupported("NV21"),   unsupported("NV16"),   unsupported("NV61"),

    unsupported("YUV9"),   unsupported("YVU9"),   unsupported("YU11"),   unsupported("YV11"),
    unsupported("YU12"),   unsupported("YV12"),   unsupported("YU16"),   unsupported("YV16"),
    unsupported("YU24"),   unsupported("YV24"),
};
static_assert(sizeof(kFormats) / sizeof(kFormats[0]) == 58, "the format table has 58 rows");

const wsiallocp_format *findFormat(uint32_t code) {
  // The rows are packed from ASCII letters and so never have bit 31 set; without this mask a
  // flagged code would match none of them.
  code &= ~kBigEndianFlag;
  for (const wsiallocp_format &row : kFormats)
    if (row.fourcc == code)
      return &row;
  return nullptr;
}

// Needs a nonzero alignment, not a power of two: 17 to 16 gives 32 / 16 * 16 = 32. The addition
// cannot wrap for the values passed here, which stay at or below 2^60.
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// How a modifier rounds the buffer and aligns the header.
struct ZfbcLayout {
  uint64_t width_alignment;
  uint64_t height_alignment;
  uint64_t header_alignment;
};

ZfbcLayout zfbcLayout(uint64_t modifier) {
  constexpr uint64_t kWideBlocks = 0x40;
  // Both comparisons are on the whole 64-bit value, so 0x41, or 0x40 with a high bit added, takes
  // the last layout.
  if (modifier == 0)
    return {16, 16, 1024};
  if (modifier == kWideBlocks)
    return {256, 64, 4096};
  return {128, 128, 4096};
}

}  // namespace

extern "C" const wsiallocp_format *wsiallocp_format_table(size_t *count) {
  *count = sizeof(kFormats) / sizeof(kFormats[0]);
  // The rows have static storage, so the pointer stays valid and is not the caller's to free.
  return kFormats;
}

extern "C" int wsiallocp_get_fmt_info(uint32_t code, uint32_t *planes, uint32_t *bits_per_pixel) {
  const wsiallocp_format *format = findFormat(code);
  // Tested before the plane count, so a missing output gives -EINVAL even for an unsupported
  // format.
  if (format == nullptr || planes == nullptr || bits_per_pixel == nullptr)
    return -EINVAL;
  if (format->planes == 0)
    return -EOPNOTSUPP;
  *planes = format->planes;
  // Writes all four entries, so the caller's array needs WSIALLOC_MAX_PLANES elements even for a
  // one-plane format.
  for (unsigned i = 0; i < WSIALLOC_MAX_PLANES; ++i)
    bits_per_pixel[i] = format->bits_per_pixel[i];
  return 0;
}

extern "C" int wsiallocp_get_rgb_zfbc_size(uint32_t code, uint64_t modifier, uint32_t width, uint32_t height,
                                           uint64_t *size) {
  uint32_t planes;
  uint32_t bits_per_pixel[WSIALLOC_MAX_PLANES];
  int status = wsiallocp_get_fmt_info(code, &planes, bits_per_pixel);
  if (status != 0)
    return status;
  if (planes != 1)
    return -EOPNOTSUPP;
  // Comes after the format checks: an unsupported format with zero width reports -EOPNOTSUPP.
  if (size == nullptr || width == 0 || height == 0)
    return -EINVAL;

  // Computed in 64 bits: buffers of 4 GiB and more keep their true size.
  ZfbcLayout layout = zfbcLayout(modifier);
  uint64_t w = roundUp(width, layout.width_alignment);
  uint64_t h = roundUp(height, layout.height_alignment);
  // w is already a multiple of 16, so w / 16 is exact. For 64 x 64 with modifier 0: 64 * 4 / 16 =
  // 16 blocks, 256 bytes, aligned to 1024.
  uint64_t header = roundUp(h * (w / 16) / 16 * 16, layout.header_alignment);
  uint64_t area, pixels, total;
  // Each rounded side can reach 2^32, so the area alone can pass 64 bits. The header cannot, being
  // at most 2^60 bytes before alignment.
  if (__builtin_mul_overflow(w, h, &area) || __builtin_mul_overflow(area, uint64_t(bits_per_pixel[0] / 8), &pixels) ||
      __builtin_add_overflow(header, pixels, &total))
    return -EINVAL;
  *size = total;
  return 0;
}
