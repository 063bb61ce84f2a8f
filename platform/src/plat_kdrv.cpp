// The kernel-driver seam: sends each call to the device model when the descriptor is the model's, and to
// the system otherwise.
#include "plat_kdrv.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "plat_model_device.h"
#include "plat_model_drm_device.h"
#include "plat_model_hwcnt.h"
#include "plat_model_memory.h"

namespace {

// 0 nobody chose the model by default yet, 1 chosen and not announced, 2 announced.
std::atomic<int> g_model_announcement{0};

bool pathExists(const char *path) {
  struct stat st;
  return ::stat(path, &st) == 0 || errno != ENOENT;
}

// Opens a path on the model that answers it: a DRM card or the GPU device.
int modelOpen(const char *path, int flags) {
  return plat_model_drm::isCardPath(path) ? plat_model_drm::open(path, flags) : plat_model::open(path, flags);
}

}  // namespace

int plat_kdrv_open(const char *path, int flags, plat_kdrv_policy policy) {
  plat_model::ensureForkHandlers();
  if (!plat_kdrv_model_answers(path, policy))
    return ::open(path, flags);
  int fd = modelOpen(path, flags);
  if (fd >= 0 && policy == PLAT_KDRV_POLICY_AUTO && !plat_model_drm::isCardPath(path)) {
    int expected = 0;
    g_model_announcement.compare_exchange_strong(expected, 1);
  }
  return fd;
}

bool plat_kdrv_model_answers(const char *path, plat_kdrv_policy policy) {
  switch (policy) {
  case PLAT_KDRV_POLICY_MODEL:
    return true;
  case PLAT_KDRV_POLICY_DEVICE:
    return false;
  case PLAT_KDRV_POLICY_AUTO:
    break;
  }
  return !pathExists(path);
}

bool plat_kdrv_take_model_announcement(void) {
  int expected = 1;
  return g_model_announcement.compare_exchange_strong(expected, 2);
}

int plat_kdrv_fstat(int fd, struct stat *st) {
  if (plat_model_drm::owns(fd))
    return plat_model_drm::fstat(fd, st);
  if (plat_model_hwcnt::owns(fd))
    return plat_model_hwcnt::fstat(fd, st);
  return plat_model::owns(fd) ? plat_model::fstat(fd, st) : ::fstat(fd, st);
}

int plat_kdrv_close(int fd) {
  if (plat_model_drm::owns(fd))
    return plat_model_drm::close(fd);
  if (plat_model_hwcnt::owns(fd))
    return plat_model_hwcnt::close(fd);
  return plat_model::owns(fd) ? plat_model::close(fd) : ::close(fd);
}

int plat_kdrv_ioctl(int fd, unsigned long request, void *arg) {
  if (plat_model_drm::owns(fd))
    return plat_model_drm::ioctl(fd, request, arg);
  if (plat_model_hwcnt::owns(fd))
    return plat_model_hwcnt::ioctl(fd, request, arg);
  return plat_model::owns(fd) ? plat_model::ioctl(fd, request, arg) : ::ioctl(fd, request, arg);
}

void *plat_kdrv_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (plat_model_hwcnt::owns(fd))
    return plat_model_hwcnt::mmap(addr, length, prot, flags, fd, offset);
  return plat_model::owns(fd) ? plat_model::mmap(addr, length, prot, flags, fd, offset)
                              : ::mmap(addr, length, prot, flags, fd, offset);
}

int plat_kdrv_munmap(void *addr, size_t length) {
  // Mappings of model regions are ordinary mappings of this process, but the model counts them: the last
  // unmap of a same-address region frees it.
  return plat_model_memory::hasMappings() ? plat_model::munmap(addr, length) : ::munmap(addr, length);
}

ssize_t plat_kdrv_read(int fd, void *buffer, size_t size) {
  // The model tells its own descriptors from others under the one hold of its lock a read takes.
  return plat_model::read(fd, buffer, size);
}
