/*
 * Window-system buffers on a DRM device: linear single-plane buffers allocated as DRM dumb buffers and
 * handed out as PRIME descriptors.
 *
 * Formats are DRM fourcc codes (bit 31, the big-endian flag, is ignored). Every function returns 0 or a
 * negative errno value: -EINVAL for a missing argument, an unknown format or a size out of range,
 * -EOPNOTSUPP for a known format that is not supported or a format modifier other than 0, -EIO for a
 * kernel answer without a handle or a pitch, and the kernel's own errno when one of its calls fails.
 * The DRM calls go through the kernel-driver seam, so the device model answers where no DRM node exists.
 */
#ifndef WSIALLOC_H
#define WSIALLOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wsialloc_allocator wsialloc_allocator;

/* An allocator on an open DRM device descriptor, which stays the caller's. -EINVAL for a negative
 * descriptor or a missing output, -ENOMEM when the allocator cannot be allocated. */
int wsialloc_new(int drm_fd, wsialloc_allocator **allocator);

/* Frees the allocator (NULL allowed) without closing its descriptor. Always 0. */
int wsialloc_delete(wsialloc_allocator *allocator);

/*
 * Allocates a width x height buffer of a supported one-plane format and returns its row stride in bytes,
 * a close-on-exec PRIME descriptor onto it (the caller's to close) and its offset in that descriptor (0).
 * `modifier` may be NULL; when given it must be 0. The dumb buffer's handle is always closed again and
 * the outputs are written only on success, so a failure leaves no handle and no descriptor behind.
 */
int wsialloc_alloc(wsialloc_allocator *allocator, uint32_t fourcc, uint32_t width, uint32_t height,
                   uint32_t *stride, int *buffer_fd, uint32_t *offset, const uint64_t *modifier);

#ifdef __cplusplus
}
#endif

#endif /* WSIALLOC_H */
