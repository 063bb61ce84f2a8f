// GPU memory of the device model: regions, their CPU mappings, aliases and imports (used by plat_model.cpp).
//
// Every function here runs with the model's lock held, except hasMappings().
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat_model_memory {

// True for the command numbers this part answers (5, 6, 7, 15, 16, 20, 21, 22, 23).
bool isMemoryCommand(unsigned nr);
// Answers a memory command of the device behind `fd`: the ioctl's result, or -1 with errno.
int commandLocked(int fd, unsigned nr, void *arg);
// Counts one call of command `nr` (every call that reaches the model, answered or refused).
void countCallLocked(unsigned nr);

// True when `offset` names the GPU address window rather than a special mapping of the descriptor.
bool isRegionOffset(uint64_t offset);
// mmap of the device descriptor at offset = a GPU address of one of its regions.
void *mmapLocked(int fd, void *addr, size_t length, int prot, int flags, uint64_t offset);
// munmap of any range: unmaps it and forgets the region mappings it covers; the last unmap of a
// same-address region frees the region.
int munmapLocked(void *addr, size_t length);
// True while any region mapping is recorded (read without the lock).
bool hasMappings();

// What the GPU reads or writes at a GPU address: 0, or -1 when the range is not inside one region.
int gpuAccessLocked(uint64_t address, void *buffer, size_t size, bool write);

// Frees every region of a device being closed; mappings still held keep their memory.
void forgetDeviceLocked(int fd);
// Clears the counters, logs and memory fault settings.
void resetLocked();

}  // namespace plat_model_memory
