// Job submission and job events on the device descriptor.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>

#include "base_context.h"
#include "cdbg_print.h"
#include "plat_kdrv.h"
#include "stdlib_abort.h"

// Passes job atoms to the kernel and reads job events back over the same device descriptor. The
// blocking wait polls until the descriptor is readable and then leaves the reading to the
// nonblocking call, which turns a failed read into a driver-terminated event. Soft events are set
// and reset through a shared helper that differs only in the state it sends.
extern "C" int base_jd_submit(base_context *ctx, const base_jd_atom *atoms, uint32_t count) {
  base_ioctl_atom_submit record = {reinterpret_cast<uintptr_t>(atoms), count, sizeof(base_jd_atom)};
  return basep_ioctl(ctx, BASE_IOCTL_ATOM_SUBMIT, &record) == 0 ? BASE_OK : BASE_FAILED;
}

extern "C" void base_jd_submit_nofail(base_context *ctx, const base_jd_atom *atoms, uint32_t count) {
  if (base_jd_submit(ctx, atoms, count) != BASE_OK)
    stdlib_abort();
}

extern "C" uint32_t base_jd_event_wait_v2_nonblock(base_context *ctx, base_jd_event *events, uint32_t capacity) {
  ctx->events_read = 1;
  if (capacity == 0)
    return 0;  // no slot to report anything in
  // The kernel fills the caller's array directly; the byte count is turned into whole events, so a
  // read of 0 bytes reports none.
  ssize_t got = plat_kdrv_read(ctx->uk_fd, events, size_t(capacity) * sizeof(base_jd_event));
  if (got >= 0)
    return uint32_t(size_t(got) / sizeof(base_jd_event));

  // Saved first, because perror may change errno.
  int error_number = errno;
  if (error_number == EAGAIN)
    perror("reading from event semaphore fd, events in queue and semaphore count probably out of sync");
  else if (error_number != EPIPE && error_number != EBADF)
    perror("read");
  // Every read error, EAGAIN included, ends up as one made-up termination event, so the caller
  // learns of it through the events and not through a status.
  memset(&events[0], 0, sizeof(events[0]));
  events[0].event_code = BASE_JD_EVENT_DRIVER_TERMINATED;
  return 1;
}

extern "C" uint32_t base_jd_event_wait_v2(base_context *ctx, base_jd_event *events, uint32_t capacity) {
  struct pollfd pfd = {ctx->uk_fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&pfd, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    CDBGP_PRINT_ERROR(CDBG_MODULE_BASE, "Error polling for CMAR events, error no %d", errno);
    cdbgp_quit();
  }
  // An error or hang-up without readable data gives 0 events, so 0 does not mean that a timeout
  // passed.
  if (!(pfd.revents & POLLIN))
    return 0;
  return base_jd_event_wait_v2_nonblock(ctx, events, capacity);
}

// The flag is raised before the kernel is told, so it is already set when the notification
// arrives.
extern "C" void base_jd_event_term(base_context *ctx) {
  ctx->terminating = 1;
  if (basep_ioctl(ctx, BASE_IOCTL_POST_TERM, nullptr) != 0) {
    CDBGP_PRINT_ERROR(CDBG_MODULE_BASE,
                      "Could not notify message handler of driver termination. As a result, your application "
                      "may not terminate properly.");
    cdbgp_quit();
  }
}

namespace {

int basep_soft_event_update(base_context *ctx, uint64_t event_gpu_address, uint32_t new_state) {
  base_ioctl_soft_event record = {event_gpu_address, new_state, 0};
  return basep_ioctl(ctx, BASE_IOCTL_SOFT_EVENT, &record) == 0 ? BASE_OK : BASE_FAILED;
}

}  // namespace

extern "C" int base_jd_soft_event_set(base_context *ctx, uint64_t event_gpu_address) {
  return basep_soft_event_update(ctx, event_gpu_address, 1);
}

extern "C" int base_jd_soft_event_reset(base_context *ctx, uint64_t event_gpu_address) {
  return basep_soft_event_update(ctx, event_gpu_address, 0);
}
