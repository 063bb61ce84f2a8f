// The kernel-driver seam.
//
// Every system call the driver makes on a kernel-driver descriptor goes through these functions: the
// driver above them issues exactly the calls of the kernel interface (device path, ioctl numbers and
// records, mapping offsets). Behind them either the real device answers, or, when there is none, the
// in-process device model (plat_model.h; plat_model_drm.h for DRM cards). Descriptors of the model are real, pollable file descriptors, so
// poll() on them needs no seam.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// Who answers an open of a kernel-driver path.
enum plat_kdrv_policy {
    PLAT_KDRV_POLICY_AUTO = 0,   // the device node when it exists, else the device model
    PLAT_KDRV_POLICY_MODEL = 1,  // always the device model
    PLAT_KDRV_POLICY_DEVICE = 2, // never the device model
};

// open(2) of a device path. Returns the descriptor, or -1 with errno set.
int plat_kdrv_open(const char *path, int flags, plat_kdrv_policy policy);

// Whether an open of `path` under `policy` would be answered by the device model rather than the system.
bool plat_kdrv_model_answers(const char *path, plat_kdrv_policy policy);

// True exactly once per process: after the first open that the device model answered because the device
// node does not exist. The caller announces the stand-in on its info channel.
bool plat_kdrv_take_model_announcement(void);

// The usual system calls, on a descriptor from plat_kdrv_open (or any other descriptor, which passes
// straight through).
int plat_kdrv_fstat(int fd, struct stat *st);
int plat_kdrv_close(int fd);
int plat_kdrv_ioctl(int fd, unsigned long request, void *arg);
void *plat_kdrv_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int plat_kdrv_munmap(void *addr, size_t length);
ssize_t plat_kdrv_read(int fd, void *buffer, size_t size);
