// The model's hardware-counter readers: descriptors the seam routes here for ioctl, mmap, fstat and close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace plat_model_hwcnt {

// Command 8 on a device: a new reader for the property buffer in effect; its descriptor or -1 with errno.
int setup(const std::vector<uint8_t> &properties, uint32_t buffer_count, const uint32_t masks[4]);

bool owns(int fd);
int ioctl(int fd, unsigned long request, void *arg);
void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int fstat(int fd, struct stat *st);
int close(int fd);

// Back to the defaults: API version 1, every counter at its default value, no fault, readers untouched.
void reset();

}  // namespace plat_model_hwcnt
