// Window-system buffers as DRM dumb buffers, exported as PRIME descriptors.
#include "wsialloc.h"

#include <cerrno>
#include <fcntl.h>  // DRM_CLOEXEC is O_CLOEXEC
#include <new>

#include <drm.h>

#include "plat_kdrv.h"
#include "wsiallocp_format.h"

struct wsialloc_allocator {
  int drm_fd;
};

namespace {

// Rows of dumb buffers start on this many bytes.
constexpr uint64_t kRowAlignment = 64;

// The failed call's errno as a result; a call that failed without one still fails.
int errnoResult() { return errno > 0 ? -errno : -EIO; }

uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Width in pixels of the dumb buffer: rows of whole 64-byte units where a pixel divides them, else the
// width rounded up to 64 pixels. False when the row does not fit in 32 bits.
bool dumbWidth(uint32_t width, uint32_t bits_per_pixel, uint32_t *dumb_width) {
  uint64_t bytes_per_pixel = bits_per_pixel / 8;
  uint64_t pixels;
  if (bits_per_pixel == 8 || bits_per_pixel == 16 || bits_per_pixel == 32)
    pixels = roundUp(width * bytes_per_pixel, kRowAlignment) / bytes_per_pixel;
  else
    pixels = roundUp(width, kRowAlignment);
  if (pixels * bytes_per_pixel > UINT32_MAX)
    return false;
  *dumb_width = uint32_t(pixels);
  return true;
}

int closeHandle(int drm_fd, uint32_t handle) {
  drm_gem_close request{};
  request.handle = handle;
  return plat_kdrv_ioctl(drm_fd, DRM_IOCTL_GEM_CLOSE, &request);
}

}  // namespace

extern "C" int wsialloc_new(int drm_fd, wsialloc_allocator **allocator) {
  if (drm_fd < 0 || allocator == nullptr)
    return -EINVAL;
  auto *created = new (std::nothrow) wsialloc_allocator{drm_fd};
  if (created == nullptr)
    return -ENOMEM;
  *allocator = created;
  return 0;
}

extern "C" int wsialloc_delete(wsialloc_allocator *allocator) {
  delete allocator;
  return 0;
}

extern "C" int wsialloc_alloc(wsialloc_allocator *allocator, uint32_t fourcc, uint32_t width, uint32_t height,
                              uint32_t *stride, int *buffer_fd, uint32_t *offset, const uint64_t *modifier) {
  if (allocator == nullptr || stride == nullptr || buffer_fd == nullptr || offset == nullptr)
    return -EINVAL;
  uint32_t planes;
  uint32_t bits_per_pixel[WSIALLOC_MAX_PLANES];
  if (int status = wsiallocp_get_fmt_info(fourcc, &planes, bits_per_pixel))
    return status;
  if (planes != 1 || (modifier != nullptr && *modifier != 0))
    return -EOPNOTSUPP;
  drm_mode_create_dumb create{};
  if (width == 0 || height == 0 || !dumbWidth(width, bits_per_pixel[0], &create.width))
    return -EINVAL;
  create.height = height;
  create.bpp = bits_per_pixel[0];
  create.flags = 0;

  const int drm_fd = allocator->drm_fd;
  if (plat_kdrv_ioctl(drm_fd, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0)
    return errnoResult();
  // A handle of 0 names nothing to close; a pitch of 0 describes no buffer.
  if (create.handle == 0)
    return -EIO;
  if (create.pitch == 0) {
    closeHandle(drm_fd, create.handle);
    return -EIO;
  }

  drm_prime_handle prime{};
  prime.handle = create.handle;
  prime.flags = DRM_CLOEXEC;
  prime.fd = -1;
  if (plat_kdrv_ioctl(drm_fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &prime) != 0) {
    int result = errnoResult();
    closeHandle(drm_fd, create.handle);
    return result;
  }
  // The buffer lives on through the PRIME descriptor.
  if (closeHandle(drm_fd, create.handle) != 0) {
    int result = errnoResult();
    if (plat_kdrv_close(prime.fd) != 0)
      result = errnoResult();
    return result;
  }

  *stride = create.pitch;
  *buffer_fd = prime.fd;
  *offset = 0;
  return 0;
}
