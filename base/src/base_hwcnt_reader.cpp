// The hardware-counter reader, and the kernel's stream and fence descriptors.
#include "base_hwcnt_reader.h"

#include <atomic>
#include <new>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base_kernel_abi.h"
#include "osu_sync.h"
#include "plat_kdrv.h"

// Reads hardware-counter samples from a kernel ring mapped read-only into the process, and wraps
// the kernel's stream and fence descriptors. A sample is requested by hand or by interval, fetched
// with get, which lends out one slot of the ring, and given back with put before the next get.
// Stop may come from another thread: it wakes a get blocked in poll through a pipe and waits until
// the lent buffer is back, after which the reader can be terminated. The stream and fence calls
// share no state with the reader; they duplicate, validate and close descriptors.
struct base_hwcnt_reader {
  int wake[2];
  int fd;
  uint8_t *ring;
  uint32_t buffer_count;
  uint32_t sample_size;
  uint32_t hwver;
  // Filled by the kernel when a buffer is fetched and passed back unchanged to return it, so it
  // has meaning only between a get and its put.
  base_hwcnt_reader_metadata held;
  std::atomic<bool> buffer_held;
  osup_sync_object no_buffer_held; /* set whenever no buffer is held */
  std::atomic<bool> stopping;
};

namespace {

// Written over a descriptor once it is closed. Being negative, it makes a second term call skip
// the close, which could otherwise hit an unrelated descriptor that reused the number.
constexpr int kTerminated = -9;

// Widened before multiplying, as the product of two 32-bit values may not fit in 32 bits. Mapping
// and unmapping both use this, so their lengths agree.
size_t ring_size(const base_hwcnt_reader *reader) { return (size_t)reader->buffer_count * reader->sample_size; }

/* Ends a get that hands out nothing. */
int release_hold(base_hwcnt_reader *reader, int status) {
  // The flag must drop before the broadcast. Stop clears the object and then reads the flag, so if
  // it still sees true, the broadcast is yet to come and will wake it; the other way round it
  // could wait for ever.
  reader->buffer_held.store(false);
  osup_sync_object_set_and_broadcast(&reader->no_buffer_held);
  return status;
}

}  // namespace

extern "C" {

// Writes *out only on success. After a failure nothing stays open and the caller has nothing to
// terminate.
int base_hwcnt_reader_init(base_hwcnt_reader **out, base_context *ctx, uint32_t buffer_count,
                           const uint32_t masks[4]) {
  base_hwcnt_reader *reader = (base_hwcnt_reader *)calloc(1, sizeof *reader);
  if (!reader)
    return BASE_FAILED;
  // calloc hands back raw memory, so the atomics are constructed in place before their first use.
  new (&reader->buffer_held) std::atomic<bool>(false);
  new (&reader->stopping) std::atomic<bool>(false);
  reader->buffer_count = buffer_count;
  // Counts what is held so far: 1 the reader descriptor, 2 the mapping as well, 3 the pipe as
  // well. The case labels under undo rely on these numbers.
  int stage = 0;
  uint32_t api_version = 0;
  /* Stages in order; a failure undoes the finished ones in reverse. */
  if (base_context_hwcnt_reader_setup(ctx, buffer_count, masks, &reader->fd) != BASE_OK)
    goto undo;
  stage = 1;
  if (plat_kdrv_ioctl(reader->fd, BASE_HWCNT_READER_GET_API_VERSION, &api_version) != 0 || api_version != 1)
    goto undo;
  if (plat_kdrv_ioctl(reader->fd, BASE_HWCNT_READER_GET_BUFFER_SIZE, &reader->sample_size) != 0 ||
      reader->sample_size == 0)
    goto undo;
  if (plat_kdrv_ioctl(reader->fd, BASE_HWCNT_READER_GET_HWVER, &reader->hwver) != 0)
    goto undo;
  {
    // The braces end the scope of ring before the undo label, since C++ does not let a goto jump
    // past an initialised variable into its scope.
    void *ring = plat_kdrv_mmap(NULL, ring_size(reader), PROT_READ, MAP_PRIVATE, reader->fd, 0);
    if (ring == MAP_FAILED)
      goto undo;
    reader->ring = (uint8_t *)ring;
  }
  stage = 2;
  if (pipe2(reader->wake, O_CLOEXEC) != 0)
    goto undo;
  stage = 3;
  if (osup_sync_object_init(&reader->no_buffer_held) != 0)
    goto undo;
  // Nothing is lent out yet, so the object starts out set.
  osup_sync_object_set_and_broadcast(&reader->no_buffer_held);
  *out = reader;
  return BASE_OK;

undo:
  // Enters at the last finished stage and falls through to the earlier ones. If pipe2 fails, the
  // stage is 2: the ring is unmapped, the descriptor closed and the reader freed, but the pipe
  // ends, which were not opened, are left alone.
  switch (stage) {
  case 3:
    close(reader->wake[0]);
    close(reader->wake[1]);
    [[fallthrough]];
  case 2:
    plat_kdrv_munmap(reader->ring, ring_size(reader));
    [[fallthrough]];
  case 1:
    plat_kdrv_close(reader->fd);
    [[fallthrough]];
  default:
    free(reader);
  }
  return BASE_FAILED;
}

// Unmaps the ring, so addresses handed out by get become invalid. No other thread may still be
// using the reader; stop it first.
void base_hwcnt_reader_term(base_hwcnt_reader *reader) {
  osup_sync_object_term(&reader->no_buffer_held);
  close(reader->wake[0]);
  close(reader->wake[1]);
  plat_kdrv_munmap(reader->ring, ring_size(reader));
  plat_kdrv_close(reader->fd);
  free(reader);
}

uint32_t base_hwcnt_reader_get_hwver(const base_hwcnt_reader *reader) { return reader->hwver; }

uint32_t base_hwcnt_reader_get_sample_size(const base_hwcnt_reader *reader) { return reader->sample_size; }

int base_hwcnt_reader_sample_manual(base_hwcnt_reader *reader) {
  return plat_kdrv_ioctl(reader->fd, BASE_HWCNT_READER_DUMP, NULL) == 0 ? BASE_OK : BASE_FAILED;
}

int base_hwcnt_reader_sample_periodic(base_hwcnt_reader *reader, uint32_t interval_ns) {
  /* The interval travels as the argument's value. */
  return plat_kdrv_ioctl(reader->fd, BASE_HWCNT_READER_SET_INTERVAL, (void *)(uintptr_t)interval_ns) == 0
             ? BASE_OK
             : BASE_FAILED;
}

int base_hwcnt_reader_sample_job_event(void) { return BASE_FAILED; }

// BASE_OK has two meanings: with a null address the timeout ran out and there is nothing to put
// back, otherwise the buffer is lent until put. The timeout goes to poll, so a negative one waits
// without limit and 0 only checks.
int base_hwcnt_reader_get_buffer(base_hwcnt_reader *reader, base_hwcnt_reader_buffer *buffer, int timeout_ms) {
  // Raised before stopping is read, while stop sets stopping before it reads this flag. Whichever
  // thread comes second sees the other's store, so a get cannot slip past a stop unnoticed.
  reader->buffer_held.store(true);
  if (reader->stopping.load())
    return release_hold(reader, BASE_FAILED);
  struct pollfd fds[2] = {{reader->wake[0], POLLIN, 0}, {reader->fd, POLLIN, 0}};
  // A signal restarts the poll with the full timeout, so the total wait can exceed timeout_ms.
  int ready;
  do
    ready = poll(fds, 2, timeout_ms);
  while (ready < 0 && errno == EINTR);
  if (ready < 0)
    return release_hold(reader, BASE_FAILED);
  if (ready == 0) {
    buffer->address = NULL;
    return release_hold(reader, BASE_OK);
  }
  // Checked before the sample, so a stop wins when both are ready. The bytes are left in the pipe,
  // which makes later polls return at once too.
  if (fds[0].revents)
    return release_hold(reader, BASE_FAILED);
  if (plat_kdrv_ioctl(reader->fd, BASE_HWCNT_READER_GET_BUFFER, &reader->held) != 0)
    return release_hold(reader, BASE_FAILED);
  if (reader->held.buffer_idx >= reader->buffer_count) {
    /* An index beyond the ring would point outside the mapping: hand the buffer back unread. */
    (void)plat_kdrv_ioctl(reader->fd, BASE_HWCNT_READER_PUT_BUFFER, &reader->held);
    return release_hold(reader, BASE_FAILED);
  }
  // Slots lie back to back: index 3 with 4096-byte samples starts 12288 bytes into the ring.
  buffer->address = reader->ring + (size_t)reader->held.buffer_idx * reader->sample_size;
  buffer->size = reader->sample_size;
  buffer->timestamp = reader->held.timestamp;
  buffer->event_id = reader->held.event_id;
  return BASE_OK;
}

// Call only after a get that returned an address, which must not be used afterwards. The hold ends
// even if the kernel refuses the buffer, so that a waiting stop is not left hanging.
int base_hwcnt_reader_put_buffer(base_hwcnt_reader *reader) {
  int status = plat_kdrv_ioctl(reader->fd, BASE_HWCNT_READER_PUT_BUFFER, &reader->held) == 0 ? BASE_OK
                                                                                             : BASE_FAILED;
  reader->buffer_held.store(false);
  osup_sync_object_set_and_broadcast(&reader->no_buffer_held);
  return status;
}

// Blocks until a lent buffer is put back, so the thread holding it must not call this before its
// own put.
int base_hwcnt_reader_stop(base_hwcnt_reader *reader) {
  reader->stopping.store(true);
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  if (write(reader->wake[1], zeros, sizeof zeros) != (ssize_t)sizeof zeros)
    return BASE_FAILED;
  // Cleared before the flag is read; clearing it later could wipe out the broadcast of a put that
  // ran in between.
  osup_sync_object_clear(&reader->no_buffer_held);
  if (reader->buffer_held.load())
    osup_sync_object_wait(&reader->no_buffer_held);
  return BASE_OK;
}

int base_stream_init(base_context *ctx, int *descriptor, const void *pointer) {
  base_ioctl_stream_create record;
  memset(&record, 0, sizeof record);
  int length = snprintf(record.name, sizeof record.name, "vesktl_%d_%p", (int)getpid(), pointer);
  if (length < 0)
    return BASE_FAILED;
  // snprintf returns the length without the terminator, so a length equal to the array's size
  // already means a cut-off name. That case has its own status, 2.
  if ((size_t)length >= sizeof record.name)
    return 2;
  // A successful call returns the new descriptor itself, hence the test for a negative result
  // instead of a non-zero one.
  int result = basep_ioctl(ctx, BASE_IOCTL_STREAM_CREATE, &record);
  if (result < 0)
    return BASE_FAILED;
  *descriptor = result;
  return BASE_OK;
}

void base_stream_term(int *descriptor) {
  if (*descriptor >= 0)
    close(*descriptor);
  *descriptor = kTerminated;
}

// The stream descriptor is only borrowed: base_fence_term closes the fence's own descriptor and
// leaves the stream open.
void base_fence_init(const int *stream_descriptor, base_fence *fence) {
  fence->descriptor = -1;
  fence->stream_descriptor = *stream_descriptor;
}

void base_fence_term(base_fence *fence) {
  if (fence->descriptor >= 0)
    close(fence->descriptor);
  fence->descriptor = kTerminated;
}

// The caller owns the duplicate and has to close it; a failure gives -1.
int base_fence_export(const base_fence *fence) { return fcntl(fence->descriptor, F_DUPFD_CLOEXEC, 0); }

// Works on a duplicate, so the caller keeps its own descriptor whatever the outcome. A copy the
// kernel does not accept as a fence is closed again.
int base_fence_import(base_context *ctx, base_fence *fence, int descriptor) {
  int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    fence->descriptor = kTerminated;
    return BASE_FAILED;
  }
  base_ioctl_fence_validate record = {copy};
  if (basep_ioctl(ctx, BASE_IOCTL_FENCE_VALIDATE, &record) != 0) {
    close(copy);
    fence->descriptor = kTerminated;
    return BASE_FAILED;
  }
  fence->descriptor = copy;
  return BASE_OK;
}

}  // extern "C"
