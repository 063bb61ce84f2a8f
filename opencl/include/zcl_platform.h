/* The one platform and the one device: static, read-only objects that exist before any call and are never
 * created, counted or freed. The device's GPU-specific answers come from its device operations table; the
 * fixed answers are the words below. */
#ifndef ZCL_PLATFORM_H
#define ZCL_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "zcl_device_ops.h"
#include "zcl_object.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ZCL_MAX_DEVICES = 1 };

struct zcl_device;

typedef struct zcl_platform {
    const cl_icd_dispatch *dispatch;
    uint32_t tag; /* ZCL_OBJECT_PLATFORM */
    uint32_t reserved;
    const char *profile;
    const char *version;
    const char *name;
    const char *vendor;
    /* Indexed by device index. */
    const struct zcl_device *devices[ZCL_MAX_DEVICES];
} zcl_platform;

/* Capability flags of a device. */
enum {
    ZCL_DEVICE_CAP_IMAGE_SUPPORT = 0x1,
    ZCL_DEVICE_CAP_EGL_IMAGE_SHARING = 0x4,
};

typedef struct zcl_device {
    const cl_icd_dispatch *dispatch;
    uint32_t tag; /* ZCL_OBJECT_DEVICE */
    /* A device is addressed by the bit 1 << index in every device mask. */
    uint32_t index;
    uint32_t extension_mask;
    cl_device_type type;
    cl_uint address_bits;
    uint32_t capability_flags;
    cl_command_queue_properties host_queue_properties;
    /* Bit k set when the device can use memory backing kind k; the kind it prefers (3: none). */
    uint32_t backing_kinds;
    uint32_t preferred_backing_kind;
    cl_uint mem_base_addr_align; /* bits */
    size_t image_max_array_size;
    size_t image_max_buffer_size;
    size_t image2d_max_width;
    size_t image2d_max_height;
    size_t image3d_max_width;
    size_t image3d_max_height;
    size_t image3d_max_depth;
    cl_uint max_work_item_dimensions;
    size_t max_work_item_sizes[3];
    cl_uint max_samplers;
    cl_uint max_read_image_args;
    cl_uint max_write_image_args;
    cl_uint max_read_write_image_args;
    /* Three words for the device back end. */
    uint32_t backend_words[3];
    cl_uint image_pitch_alignment; /* pixels */
    cl_uint image_base_address_alignment;
    cl_uint max_pipe_args;
    cl_uint pipe_max_active_reservations;
    cl_uint pipe_max_packet_size;
    cl_command_queue_properties device_queue_properties;
    cl_uint max_on_device_queues;
    cl_uint queue_on_device_preferred_size;
    cl_uint queue_on_device_max_size;
    uint32_t last_word;
    zcl_device_ops ops;
} zcl_device;

extern const zcl_platform zcl_the_platform;
extern const zcl_device zcl_the_device;

/* Handles of the static objects as the API passes them. */
static inline cl_platform_id zcl_platform_handle(const zcl_platform *platform)
{
    return (cl_platform_id)(uintptr_t)platform;
}
static inline cl_device_id zcl_device_handle(const zcl_device *device)
{
    return (cl_device_id)(uintptr_t)device;
}
static inline const zcl_device *zcl_device_of_handle(cl_device_id device)
{
    return (const zcl_device *)device;
}

/* The extension names, indexed by bit of an extension mask. */
enum { ZCL_EXTENSION_COUNT = 23, ZCL_EXTENSION_MASK_ALL = (1u << ZCL_EXTENSION_COUNT) - 1 };
enum {
    ZCL_EXTENSION_KHR_FP64 = 6,
    ZCL_EXTENSION_KHR_FP16 = 9,
};
typedef struct zcl_extension_name {
    const char *name;
    uint32_t size; /* length plus the terminating NUL */
} zcl_extension_name;
extern const zcl_extension_name zcl_extension_names[ZCL_EXTENSION_COUNT];

/* Bytes of the extension string of a mask, the NUL included (1 for an empty mask). */
uint32_t zcl_extension_string_length(uint32_t mask);
/* Writes the names of the set bits from the lowest up, separated by single spaces and NUL-terminated;
 * `out` holds zcl_extension_string_length(mask) bytes. */
void zcl_extension_string_write(uint32_t mask, char *out);

/* The mask of devices that report themselves available, computed once per process with device
 * operation 0; a failing device operation returns its status. */
zcl_status zcl_available_device_mask(uint32_t *mask);
/* Selection by type over the available devices: with CL_DEVICE_TYPE_DEFAULT the first available device
 * always, and every device whose type shares a bit with `type`. */
uint32_t zcl_select_devices(uint32_t available_mask, cl_device_type type);
/* The extension mask common to every available device (all extensions without one). */
zcl_status zcl_platform_extension_mask(uint32_t *mask);

/* The device of index `index` in the platform, NULL outside the platform. */
const zcl_device *zcl_device_at(uint32_t index);

/* Resets the process-wide available-device mask; for tests. */
void zclp_reset_available_device_mask(void);

#ifdef __cplusplus
}
#endif

#endif /* ZCL_PLATFORM_H */
