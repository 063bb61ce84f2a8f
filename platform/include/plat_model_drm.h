// The in-process stand-in for a DRM card, with the controls that tests use.
//
// The model answers the paths "/dev/dri/card<N>" (N from 0 to PLAT_MODEL_DRM_MAX_CARDS - 1) when the
// kernel-driver seam opens them with the model policy, or with the automatic policy where the node does
// not exist. Each open card is a real descriptor (an eventfd) that fstat reports as a character device of
// DRM's major number, 226, with the card's index as minor number. It answers three ioctls of the Linux
// DRM interface, with the records of the system's DRM headers:
//
//   DRM_IOCTL_MODE_CREATE_DUMB   a memfd-backed buffer with a new handle (1 up, per open card), its pitch
//                                and its size. The pitch is the model's own rule, not the kernel's: the
//                                row, width x ceil(bpp / 8) bytes, rounded up to PLAT_MODEL_DRM_PITCH_ALIGNMENT;
//                                the size is pitch x height rounded up to the page size. EINVAL for a zero
//                                width, height or bpp, flags other than 0, or a pitch beyond 32 bits;
//                                ENOMEM for a size beyond PLAT_MODEL_DRM_MAX_BUFFER_SIZE.
//   DRM_IOCTL_PRIME_HANDLE_TO_FD a new descriptor onto the handle's buffer (mappable, read-write), close-on-
//                                exec when DRM_CLOEXEC is given. EINVAL for flags other than DRM_CLOEXEC
//                                and DRM_RDWR, ENOENT for an unknown handle.
//   DRM_IOCTL_GEM_CLOSE          frees the handle; the buffer lives on while a PRIME descriptor is open.
//                                EINVAL for an unknown handle or a non-zero pad.
//
// Other requests fail with ENOTTY, mappings of the card itself with ENODEV (through mmap of the eventfd).
// Closing a card frees the handles it still holds. plat_model_drm_reset() restores the defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include <drm.h>

constexpr unsigned PLAT_MODEL_DRM_MAX_CARDS = 8;
constexpr unsigned PLAT_MODEL_DRM_MAJOR = 226;
constexpr uint32_t PLAT_MODEL_DRM_PITCH_ALIGNMENT = 128;
constexpr uint64_t PLAT_MODEL_DRM_MAX_BUFFER_SIZE = uint64_t(1) << 30;

// The ioctls the model answers, for the fault controls.
enum plat_model_drm_ioctl {
    PLAT_MODEL_DRM_CREATE_DUMB = 0,
    PLAT_MODEL_DRM_PRIME_HANDLE_TO_FD = 1,
    PLAT_MODEL_DRM_GEM_CLOSE = 2,
    PLAT_MODEL_DRM_IOCTL_COUNT = 3,
};

// The last record of each ioctl that reached the model: the request as given, with the model's answer
// filled in when the call succeeded; and how many of each arrived since the reset.
struct plat_model_drm_requests {
    struct drm_mode_create_dumb create_dumb;
    struct drm_prime_handle prime_handle_to_fd;
    struct drm_gem_close gem_close;
    unsigned count[PLAT_MODEL_DRM_IOCTL_COUNT];
};

// No faults, normal answers, no recorded requests. Open cards and their handles stay.
void plat_model_drm_reset(void);

// Every call of this ioctl fails with this errno until reset; 0 lets it succeed again.
void plat_model_drm_fail_ioctl(plat_model_drm_ioctl which, int error_number);

// CREATE_DUMB answers handle 0 (and keeps no buffer), or pitch 0 (with a real buffer and handle).
void plat_model_drm_answer_zero_handle(bool enabled);
void plat_model_drm_answer_zero_pitch(bool enabled);

// PRIME_HANDLE_TO_FD succeeds but answers a descriptor number that is never open (INT_MAX), so that a
// caller's close of it fails with EBADF.
void plat_model_drm_answer_unopened_prime_fd(bool enabled);

void plat_model_drm_last_requests(plat_model_drm_requests *out);

// Handles alive on all open cards.
unsigned plat_model_drm_live_handles(void);

// Number of model cards open in this process.
unsigned plat_model_drm_open_cards(void);
