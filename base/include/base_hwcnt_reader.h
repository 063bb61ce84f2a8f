/*
 * The kernel driver's hardware-counter reader: a descriptor with a ring of sample buffers that the kernel fills
 * periodically or on request; and the kernel's stream and fence descriptors.
 *
 * One thread reads samples (get, use, put); another may stop the reader at any time: a wake-up pipe ends a
 * blocked get, and the stopper waits until the reading thread has given its buffer back.
 */
#ifndef BASE_HWCNT_READER_H
#define BASE_HWCNT_READER_H

#include <stddef.h>
#include <stdint.h>

#include "base_context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct base_hwcnt_reader base_hwcnt_reader;

/* A buffer handed out by get: NULL address when no sample came within the time-out. */
typedef struct base_hwcnt_reader_buffer {
    const void *address;
    uint32_t size;
    uint64_t timestamp;
    uint32_t event_id;
} base_hwcnt_reader_buffer;

/* 0 with the reader, or 3 (nothing is left open or mapped then). masks: job manager, shader cores, tiler, MMU and
 * L2. */
int base_hwcnt_reader_init(base_hwcnt_reader **out, base_context *ctx, uint32_t buffer_count,
                           const uint32_t masks[4]);
void base_hwcnt_reader_term(base_hwcnt_reader *reader);
uint32_t base_hwcnt_reader_get_hwver(const base_hwcnt_reader *reader);
uint32_t base_hwcnt_reader_get_sample_size(const base_hwcnt_reader *reader);
int base_hwcnt_reader_sample_manual(base_hwcnt_reader *reader);
/* Periodic sampling every `interval_ns` nanoseconds; 0 stops it. */
int base_hwcnt_reader_sample_periodic(base_hwcnt_reader *reader, uint32_t interval_ns);
/* Sampling on job events is not supported: always 3. */
int base_hwcnt_reader_sample_job_event(void);
/* Waits at most `timeout_ms` for a filled buffer. 0 with the buffer (address NULL when none came), or 3 (after a
 * stop, or a failure). The buffer stays the caller's until put. */
int base_hwcnt_reader_get_buffer(base_hwcnt_reader *reader, base_hwcnt_reader_buffer *buffer, int timeout_ms);
int base_hwcnt_reader_put_buffer(base_hwcnt_reader *reader);
/* Ends every present and future get with 3 and waits until a held buffer is given back. */
int base_hwcnt_reader_stop(base_hwcnt_reader *reader);

/* Streams and fences. A stream's descriptor field reads -9 once terminated. */
int base_stream_init(base_context *ctx, int *descriptor, const void *pointer);
void base_stream_term(int *descriptor);
typedef struct base_fence {
    int descriptor;        /* the fence's own descriptor, -1 until imported, -9 once terminated */
    int stream_descriptor; /* the stream it belongs to */
} base_fence;
void base_fence_init(const int *stream_descriptor, base_fence *fence);
void base_fence_term(base_fence *fence);
/* A close-on-exec duplicate of the fence's descriptor; -1 on failure. */
int base_fence_export(const base_fence *fence);
/* Keeps a close-on-exec duplicate of `descriptor` once the kernel validates it. 0 or 3 (descriptor -9 then). */
int base_fence_import(base_context *ctx, base_fence *fence, int descriptor);

#ifdef __cplusplus
}
#endif

#endif /* BASE_HWCNT_READER_H */
