/* Kernel launches: the work-size checks of a launch against the device and the kernel, the launch geometry handed
 * to the job builder, the choice of a local size when the application gives none, the objects a launch command
 * uses, and the launch itself, which the application's launches, the built-in fills and device-side enqueue share. */
#ifndef ZCL_ENQUEUE_KERNEL_H
#define ZCL_ENQUEUE_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "zcl_device_enqueue.h"
#include "zcl_kernel.h"
#include "zcl_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zcl_device_context;
struct cmem_hmem_linear;

/* The launch geometry, ten 32-bit words: global size, local size (0 when the launch chooses it), global offset,
 * each for x, y and z, then the work dimension. */
typedef struct zcl_ndrange {
    uint32_t global_size[3];
    uint32_t local_size[3];
    uint32_t global_offset[3];
    uint32_t work_dim;
} zcl_ndrange;

/* Unused dimensions get size 1, local size 1 and offset 0; a missing local size array gives local sizes 0 and a
 * missing offset array offsets 0. Sizes are the checked ones of a launch (each below 2^32). */
void zcl_ndrange_init(zcl_ndrange *ndrange, const size_t *global_size, const size_t *local_size,
                      const size_t *global_offset, uint32_t work_dim);

/* Local sizes for a launch without them, at most `limit` work-items per group: every chosen size divides its
 * global size; unused dimensions get 1. */
void zcl_choose_local_size(uint32_t local_out[3], const uint32_t global_size[3], uint32_t work_dim, uint32_t limit);
/* The same over host sizes, which are each below 2^32 after a launch's checks. */
void zcl_choose_local_size_entry(size_t local_out[3], const size_t global_size[3], uint32_t work_dim, uint32_t limit);

/* The checks of a launch's sizes and the kernel's resources; the first failing one gives its status. Sends the
 * large-range warning to the context's callback without failing. */
zcl_status zcl_check_work_sizes(zcl_context *context, const zcl_kernel *kernel, const zcl_kernel_device_info *info,
                                const zcl_device *device, uint32_t work_dim, const size_t *global_offset,
                                const size_t *global_size, const size_t *local_size);

/* The objects a launch uses, into the command's list: the kernel, the printf buffer of printf kernels, every
 * memory-object argument (checked: set, live, sub-buffers aligned, images within the device's limits and formats)
 * and the SVM allocations given with clSetKernelExecInfo. */
zcl_status zcl_command_collect_uses(zcl_context *context, zcl_kernel *kernel, const zcl_device *device,
                                    const zcl_kernel_device_info *info, zcl_command *command);

/* Device operation 26: builds the GPU job of a prepared launch command and stores its record in the command. */
typedef zcl_status (*zcl_build_kernel_job_fn)(struct zcl_device_context *state, zcl_command *command,
                                              zcl_kernel_device_info *info, const zcl_ndrange *ndrange,
                                              struct cmem_hmem_linear *linear, uint32_t protected_launch);
/* Device operation 27: gives back what a job record holds. */
typedef void (*zcl_kernel_release_job_fn)(void *job);

/* A launch on the queue's device; `parent` is the command whose kernel enqueued this one on the device, NULL for
 * the application's launches. Status 1 while the device builds no jobs, and for a kernel that reads its owner
 * payload while every live handle is taken. */
zcl_status zcl_enqueue_ndrange_kernel(zcl_command_queue *queue, zcl_kernel *kernel, uint32_t work_dim,
                                      const size_t *global_offset, const size_t *global_size,
                                      const size_t *local_size, uint32_t num_events, const cl_event *event_wait_list,
                                      cl_event *event_out, zcl_command *parent);
/* One work-item in one group. */
zcl_status zcl_enqueue_task(zcl_command_queue *queue, zcl_kernel *kernel, uint32_t num_events,
                            const cl_event *event_wait_list, cl_event *event_out);

/* The launch road with the command kind the event reports (a CL command type minus 0x11F0): the launches above,
 * the built-in fills and the children of device-side enqueue. */
zcl_status zcl_enqueue_ndrange_kernel_as(zcl_command_queue *queue, zcl_kernel *kernel, uint32_t work_dim,
                                         const size_t *global_offset, const size_t *global_size,
                                         const size_t *local_size, uint32_t num_events,
                                         const cl_event *event_wait_list, cl_event *event_out, zcl_command *parent,
                                         uint32_t command_kind);
/* Gives back the job record of a kernel command through device operation 27 (nothing for host commands). */
void zcl_launch_release_job(zcl_command *command);

/* The context's printf buffer for a device, made on first use: its printf buffer size plus the 8-byte header
 * {size, write position}. Concurrent first uses install one buffer. The buffer holds no context reference. */
zcl_status zcl_printf_buffer_get(zcl_context *context, const zcl_device *device, struct zcl_mem **buffer_out);
/* Releases the context's printf buffers (context destruction). */
void zcl_printf_buffer_release(zcl_context *context);
/* Hands the text kernels wrote since the last delivery to the context's printf callback, when it has one. */
void zcl_printf_deliver(zcl_context *context, const zcl_device *device);
/* The delivery at a kernel command's completion: for commands that used the printf buffer. */
void zcl_printf_deliver_command(const zcl_command *command);

/* Fills through the context's built-in fill program (made on first use; status 1 while the driver carries none):
 * a buffer with a pattern of 1 to 128 bytes, its offset and size multiples of it; an image's region with a
 * 16-byte colour. An empty range completes as a command without a job. */
struct zcl_enqueue_args;
zcl_status zcl_enqueue_fill_buffer(const struct zcl_enqueue_args *args, struct zcl_mem *buffer, const void *pattern,
                                   size_t pattern_size, size_t offset, size_t size);
zcl_status zcl_enqueue_fill_image(const struct zcl_enqueue_args *args, struct zcl_mem *image, const void *fill_color,
                                  const size_t origin[3], const size_t region[3]);

/* Replaces the device's job builder and its release for the launches that follow (NULL: the device's own);
 * for tests of the launch road while the device builds no jobs of its own. */
void zcl_launch_set_job_builder(zcl_build_kernel_job_fn build, zcl_kernel_release_job_fn release);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_ENQUEUE_KERNEL_H */
