// Kernel-driver device access: open with the version handshake, and the process-wide list of open
// device descriptors that the fork child handler closes.
#include "uku_device.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include "base_context.h"
#include "cdbg_control.h"
#include "cdbg_env.h"
#include "cdbg_print.h"
#include "osu_sync.h"
#include "cutils_dlist.h"
#include "plat_kdrv.h"

namespace {

// "/dev/vesk" and the decimal index; the path is at most 15 characters.
constexpr size_t kDevicePathSize = 16;

// Guards the list of open descriptors and the registered flag. Its own mutex, not one of the static
// mutexes of the OS layer, so that it exists before the OS layer is loaded.
osup_mutex g_list_mutex = PTHREAD_MUTEX_INITIALIZER;
bool g_fork_handler_registered = false;
cutils_dlist g_open_fds;  // of ukup_fd_item, newest first

struct ukup_fd_item {
  cutils_dlist_item link;
  int fd;
};

ukup_fd_item *ukup_find_fd(int fd) {
  for (cutils_dlist_item *it = g_open_fds.head; it; it = it->next) {
    ukup_fd_item *item = CUTILS_DLIST_CONTAINER(it, ukup_fd_item, link);
    if (item->fd == fd)
      return item;
  }
  return nullptr;
}

// Which side answers the device path, from the configuration key "VESK_DEVICE_MODEL".
plat_kdrv_policy ukup_device_model_policy() {
  char value[8];
  if (cdbg_env_get("VESK_DEVICE_MODEL", value, sizeof(value)) < 0)
    return PLAT_KDRV_POLICY_AUTO;
  if (strcmp(value, "1") == 0)
    return PLAT_KDRV_POLICY_MODEL;
  if (strcmp(value, "0") == 0)
    return PLAT_KDRV_POLICY_DEVICE;
  return PLAT_KDRV_POLICY_AUTO;
}

bool ukup_device_path(int device_index, char (&path)[kDevicePathSize]) {
  if (device_index < 0)
    return false;
  int written = snprintf(path, sizeof(path), "%s%d", BASE_DEVICE_PATH_PREFIX, device_index);
  return written >= 0 && size_t(written) < sizeof(path);
}

bool ukup_is_character_device(int fd) {
  struct stat st;
  return plat_kdrv_fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

extern "C" int uku_device_stand_in(int device_index) {
  char path[kDevicePathSize];
  if (!ukup_device_path(device_index, path))
    return -1;
  return plat_kdrv_model_answers(path, ukup_device_model_policy()) ? 1 : 0;
}

extern "C" int uku_open(void *reserved, int device_index, base_ioctl_version *version, int *fd) {
  if (reserved != nullptr || version == nullptr || fd == nullptr || device_index < 0)
    return UKU_OPEN_FAILED;

  char path[kDevicePathSize];
  if (!ukup_device_path(device_index, path))
    return UKU_OPEN_FAILED;

  int dev = plat_kdrv_open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC, ukup_device_model_policy());
  if (dev < 0)
    return UKU_OPEN_FAILED;
  // A driver stays quiet unless asked: the stand-in is worth a line only to someone debugging BASE.
  if (plat_kdrv_take_model_announcement() && cdbgp_feature_is_enabled(CDBG_MODULE_BASE, CDBG_FEATURE_INFO))
    cdbgp_print_to_info_channel(cdbgp_module_to_str(CDBG_MODULE_BASE),
                                " No GPU device at %s: the in-process device model stands in for it", path);
  if (!ukup_is_character_device(dev)) {
    plat_kdrv_close(dev);
    return UKU_OPEN_FAILED;
  }

  *fd = dev;
  base_ioctl_version kernel = *version;
  if (plat_kdrv_ioctl(dev, BASE_IOCTL_VERSION, &kernel) != 0) {
    plat_kdrv_close(dev);
    *fd = -1;
    return UKU_OPEN_FAILED;
  }
  if (kernel.major != version->major || kernel.minor < version->minor) {
    cdbg_print_to_error_channel("file %s is not of a compatible version (user %d.%d, kernel %d.%d)\n", path,
                                version->major, version->minor, kernel.major, kernel.minor);
    *version = kernel;
    *fd = -1;
    plat_kdrv_close(dev);
    return UKU_OPEN_INCOMPATIBLE;
  }
  version->minor = kernel.minor;

  if (osup_mutex_lock(&g_list_mutex) != 0) {
    plat_kdrv_close(dev);
    *fd = -1;
    return UKU_OPEN_FAILED;
  }
  if (!g_fork_handler_registered) {
    g_open_fds.head = g_open_fds.tail = nullptr;
    if (pthread_atfork(nullptr, nullptr, uku_fork_child_handler) != 0) {
      osup_mutex_unlock(&g_list_mutex);
      plat_kdrv_close(dev);
      *fd = -1;
      return UKU_OPEN_FAILED;
    }
    g_fork_handler_registered = true;
  }
  auto *item = static_cast<ukup_fd_item *>(calloc(1, sizeof(ukup_fd_item)));
  if (item == nullptr) {
    osup_mutex_unlock(&g_list_mutex);
    plat_kdrv_close(dev);
    *fd = -1;
    return UKU_OPEN_FAILED;
  }
  item->fd = dev;
  cutilsp_dlist_push_front(&g_open_fds, &item->link);
  osup_mutex_unlock(&g_list_mutex);
  return UKU_OPEN_OK;
}

extern "C" int uku_close(int *fd) {
  if (fd == nullptr || *fd < 0)
    return 0;
  int status = osup_mutex_lock(&g_list_mutex);
  if (status != 0)
    return status;
  if (ukup_fd_item *item = ukup_find_fd(*fd)) {
    cutilsp_dlist_remove_item(&g_open_fds, &item->link);
    free(item);
    plat_kdrv_close(*fd);
    *fd = -1;
  }
  return osup_mutex_unlock(&g_list_mutex);
}

extern "C" int uku_get_fd(const int *connection) { return *connection; }

extern "C" int uku_ddk_compatible(const base_gpu_props *props, int report, int device_index, int stage) {
  if (report && props != nullptr)
    cdbgp_print_to_info_channel(cdbgp_module_to_str(CDBG_MODULE_BASE),
                                " GPU %s (product 0x%04x r%up%u) on device %d is compatible (stage %d)",
                                basep_gpu_name(props), unsigned(props->product_id), unsigned(props->major_revision),
                                unsigned(props->minor_revision), device_index, stage);
  return 1;
}

// Runs in the single-threaded child right after fork, without the list mutex (another thread of the
// parent may have held it at the fork).
extern "C" void uku_fork_child_handler(void) {
  while (cutils_dlist_item *it = cutilsp_dlist_pop_front(&g_open_fds)) {
    ukup_fd_item *item = CUTILS_DLIST_CONTAINER(it, ukup_fd_item, link);
    plat_kdrv_close(item->fd);
    free(item);
  }
}
