// Job execution of the device model: atoms in flight, their dependencies, the GPU thread that runs them,
// soft jobs, job chains and the completion events (used by plat_model.cpp).
//
// Every function here runs with the model's lock held, except stopThread().
#pragma once

#include <cstdint>

#include "plat_model_abi.h"

namespace plat_model_jobs {

// Takes a batch of atoms of the device behind `fd`: 0, or -1 with EINVAL when an atom number is 0, is
// in flight or appears twice (nothing of the batch is taken then).
int submitLocked(int fd, const plat_model_abi::Atom *atoms, uint32_t count);
// The driver-terminated event, posted once every atom of the device has reported its completion.
void postTermLocked(int fd);
// Command 28: sets (1) or resets (0) the soft event at a GPU address; -1 with EINVAL for an address
// outside the live regions.
int softEventLocked(uint64_t address, uint32_t state);
// A device opened: the GPU thread runs while any device is open.
void deviceOpenedLocked();
// A device closes: its atoms are forgotten. True when it was the last: call stopThread() after unlocking.
bool deviceClosedLocked(int fd, unsigned open_devices);
void stopThread();
// Restores the default controls: no hold, submission order, no job handler.
void resetLocked();
// In a child after fork: the GPU thread and the atoms in flight are gone.
void forgetThreadInChild();
// Submissions and soft-event changes tell the GPU thread only once the model's lock is dropped, so that it does
// not wake to find the lock still held: true when the caller must call wakeGpu() after unlocking.
bool takeWakeLocked();
void wakeGpu();

}  // namespace plat_model_jobs
