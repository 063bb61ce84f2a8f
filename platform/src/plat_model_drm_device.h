// The DRM card stand-in's side of the kernel-driver seam (used by plat_kdrv.cpp only).
#pragma once

#include <sys/stat.h>

namespace plat_model_drm {

// True for "/dev/dri/card<N>" (N printed as "%d" would print it: decimal, no sign, blank or leading zero).
bool isCardPath(const char *path);

// Opens a card on the model; -1 with errno ENOENT when the path is not a card the model has.
int open(const char *path, int flags);

// True when fd is a card the model handed out.
bool owns(int fd);

// The system calls on a model card; each returns what the system call would, and sets errno.
int fstat(int fd, struct stat *st);
int close(int fd);
int ioctl(int fd, unsigned long request, void *arg);

}  // namespace plat_model_drm
