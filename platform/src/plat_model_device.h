// The device model's side of the kernel-driver seam (used by plat_kdrv.cpp only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "plat_model_abi.h"

namespace plat_model {

// Registers the model's fork handlers; called before the driver opens anything, so that the model's child
// handler runs before any handler the driver registers later (child handlers run in registration order).
void ensureForkHandlers();

// Opens "/dev/vesk<N>" on the model; -1 with errno when the path is not the model's or not present.
int open(const char *path, int flags);

// True when fd is a descriptor the model handed out.
bool owns(int fd);

// The system calls on a model descriptor. Each returns what the system call would, and sets errno.
int fstat(int fd, struct stat *st);
int close(int fd);
int ioctl(int fd, unsigned long request, void *arg);
void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
// Reads any descriptor: one the model does not own is read as it is.
ssize_t read(int fd, void *buffer, size_t size);
int munmap(void *addr, size_t length);

// The model's one lock, for the parts of the model in other files.
void lock();
void unlock();
pthread_mutex_t *mutex();

// Queues a job event on the device behind fd, and with `flush` moves what fits into its socket; nothing
// when fd is not an open device.
void postEventLocked(int fd, const plat_model_abi::Event &event, bool flush);
// Moves the queued events of every device into its socket as far as it takes them.
void flushEventsLocked();
// The completion code an atom reports: the oldest injected code when there is one, else `code`.
uint32_t takeInjectedCodeLocked(uint32_t code);

}  // namespace plat_model
