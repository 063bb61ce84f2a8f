/* Kernel-driver device access: opening "/dev/vesk<N>" with the version handshake, and the process-wide
 * list of open device descriptors that a child created by fork closes at once. */
#ifndef UKU_DEVICE_H
#define UKU_DEVICE_H

#include "base_kernel_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

struct base_gpu_props;

/* Results of uku_open. */
enum { UKU_OPEN_OK = 0, UKU_OPEN_INCOMPATIBLE = 1, UKU_OPEN_FAILED = 2 };

/* Opens device `device_index` read-write, non-blocking and close-on-exec, and performs the handshake
 * with the user version in *version. On success *version's minor becomes the kernel's minor and *fd the
 * descriptor. An incompatible kernel (other major, or a lower minor) gives UKU_OPEN_INCOMPATIBLE with the
 * kernel's version in *version and *fd = -1. `reserved` must be NULL. No failure leaves a descriptor open.
 * The configuration key "VESK_DEVICE_MODEL" decides whether the in-process device model may answer: 1
 * always, 0 never, otherwise only when the device node does not exist. Such a stand-in is announced once
 * per process on the info channel, and only when the BASE module's INFO permission is set. */
int uku_open(void *reserved, int device_index, base_ioctl_version *version, int *fd);

/* Who answers uku_open for `device_index` under the current configuration: 1 the in-process device
 * model, 0 the kernel driver, -1 for an index that names no device path. Opens nothing. */
int uku_device_stand_in(int device_index);

/* Closes a descriptor that uku_open returned, and sets *fd to -1. A descriptor not in the list of open
 * descriptors is left alone. Returns 0, or the failure of the list's mutex. */
int uku_close(int *fd);

/* The descriptor of a device connection. */
int uku_get_fd(const int *connection);

/* Compatibility of the user side with the kernel side: writes one line about the GPU to the info channel
 * when `report` is set, and always answers 1 (compatible). */
int uku_ddk_compatible(const struct base_gpu_props *props, int report, int device_index, int stage);

/* Fork child handler: closes every listed descriptor in the child, so that it holds none of its parent's
 * GPU descriptors. */
void uku_fork_child_handler(void);

#ifdef __cplusplus
}
#endif

#endif /* UKU_DEVICE_H */
