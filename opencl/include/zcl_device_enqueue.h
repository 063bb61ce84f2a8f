/* Device-side enqueue: the records kernels write into the context's default on-device queue become child launches
 * on the host when a kernel command completes, each naming the command whose kernel wrote it as its parent; a
 * parent completes only after every kernel it enqueued, at any depth. Block kernels are kept in a process-wide
 * cache of 16 slots. Everything a record says is checked before it is used: a record that fails sends an Error
 * message to the context and launches nothing. */
#ifndef ZCL_DEVICE_ENQUEUE_H
#define ZCL_DEVICE_ENQUEUE_H

#include <stdint.h>

#include "zcl_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zcl_program;

enum {
    ZCL_DEVICE_QUEUE_HEADER_SIZE = 16,
    ZCL_DEVICE_QUEUE_RECORD_SIZE = 328,
    ZCL_CHILD_KERNEL_CACHE_SLOTS = 16,
    ZCL_CHILD_KERNEL_NAME_SIZE = 128,
    /* The tag of a command's owner record, which no object handle carries. */
    ZCL_OWNER_RECORD_TAG = 0x4f574e,
};

/* The device-side enqueue step of a kernel command with a job, at its completion: the records committed to the
 * context's default on-device queue since the last step are launched, then the command ends once it and every
 * kernel it enqueued have completed, and its end counts towards its parent's. */
void zcl_device_enqueue_process(zcl_command *command);

/* The owner payload of a launch, after its job was built: a live handle naming the command, written into every
 * job of the command's own chain when its kernel reads __bifl_owner_payload (nothing otherwise). Status 1
 * (CL_OUT_OF_RESOURCES) when the handle table is full. The handle goes with the job (zcl_launch_release_job). */
zcl_status zcl_device_enqueue_set_owner(zcl_command *command);
/* Gives back the command's owner handle: records naming it afterwards name nothing. */
void zcl_device_enqueue_release_owner(zcl_command *command);
/* The command's job went to the GPU: from now on records may name it as their parent. */
void zcl_device_enqueue_owner_in_flight(zcl_command *command);

/* Releases every cached block kernel of the program (the program's destructor, before anything else). */
void zcl_child_kernel_cache_forget(struct zcl_program *program);
/* Cached kernels (any program), for tests. */
uint32_t zcl_child_kernel_cache_count(void);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_DEVICE_ENQUEUE_H */
